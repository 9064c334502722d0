/*
 * Runs a launcher as a child process inside a temporary folder and reads back what the programs it
 * starts have written down. The constructor lays out the folders, AddProgram and WriteSettings
 * fill them, and Start passes the drive map and the path of the record file through environment
 * variables. From then on the test follows the run through files: WaitForStarts polls the record
 * by way of ReadRecord, and ErrorOutput returns the collected standard error. The destructor ends
 * what still runs. RunProgram and TreeContents work without an installation.
 */
#include "testing/LauncherRun.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdlib>

namespace testing_support {
namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Processes whose executable lies below `folder`, by their ids.
std::vector<std::string> ProcessesRunningFrom(const fs::path& folder) {
  std::vector<std::string> pids;
  // The closing slash keeps sibling folders out: with "/tmp/a/" a program in /tmp/ab does not
  // match.
  const std::string prefix = folder.string() + "/";
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Process folders in /proc have names made of digits alone; entries such as "self" or
    // "meminfo" are passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code linkError;
    // Reading the link fails for a process that has just ended or that belongs to another user.
    // Such entries are skipped and the scan goes on.
    const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (!linkError && exe.string().rfind(prefix, 0) == 0) pids.push_back(name);
  }
  return pids;
}

}  // namespace

// Parses blocks between "--- start" and "--- end", one "key value" pair per line, and separate
// "answer" lines outside the blocks. A block without its end line is dropped, so a record read
// while a program is still writing yields complete starts.
std::vector<RecordedStart> ReadRecord(const std::string& hostPath) {
  std::vector<RecordedStart> starts;
  std::map<std::string, std::string> answers;
  std::ifstream in(hostPath, std::ios::binary);
  std::string line;
  RecordedStart current;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "--- start") {
      current = RecordedStart();
      inside = true;
      continue;
    }
    if (line == "--- end") {
      if (inside) starts.push_back(current);
      inside = false;
      continue;
    }
    // Splits at the first blank, so values may contain blanks themselves. A line without a blank
    // is a key with an empty value.
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (!inside) {
      if (key == "answer") {
        // "answer 4711 sent" arrives here as the value "4711 sent" and is stored as
        // answers["4711"] = "sent". A later answer for the same pid replaces the earlier one.
        const size_t second = value.find(' ');
        if (second != std::string::npos) answers[value.substr(0, second)] = value.substr(second + 1);
      }
      continue;
    }
    if (key == "time_ns") current.timeNs = std::atoll(value.c_str());
    else if (key == "pid") current.pid = value;
    else if (key == "exe") current.exe = value;
    else if (key == "cwd") current.cwd = value;
    else if (key == "arg") current.args.push_back(value);
    else if (key == "env") current.env.push_back(value);
  }
  // Answers are joined by pid after the whole file is read, so their place relative to the blocks
  // does not matter. A start without one keeps an empty answer, which WaitForStarts takes as not
  // finished.
  for (RecordedStart& start : starts)
    if (answers.count(start.pid)) start.answer = answers[start.pid];
  return starts;
}

std::string BuildProgram(const std::string& relative) {
  return std::string(TAVELIN_BUILD_DIR) + "/" + relative;
}

void EnsureCoreApplication() {
  if (QCoreApplication::instance()) return;
  // QCoreApplication keeps references to argc and argv, so they must live as long as the
  // application does; hence the statics.
  static int argc = 1;
  static char name[] = "e2e_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
}

ProgramRun RunProgram(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

LauncherInstallation::LauncherInstallation(const std::string& launcher) {
  fs::create_directories(Install());
  fs::create_directories(root_.host("local"));
  std::error_code ec;
  fs::copy_file(launcher, Install("Tavelin Zelvat"),
                fs::copy_options::overwrite_existing, ec);
}

LauncherInstallation::~LauncherInstallation() {
  // Launchers go first, so that they cannot start further programs after the scan of /proc below.
  // This body runs before root_ is destroyed, so the folder's path is still valid for that scan.
  for (const std::unique_ptr<QProcess>& launcher : launchers_) {
    if (launcher->state() != QProcess::NotRunning) {
      launcher->kill();
      launcher->waitForFinished(5000);
    }
  }
  // Programs the launchers started run on by themselves; end them too.
  for (const std::string& pid : ProcessesRunningFrom(root_.path()))
    QProcess::execute(QStringLiteral("kill"), {QStringLiteral("-KILL"), Q(pid)});
}

std::string LauncherInstallation::Install(const std::string& relative) const {
  return root_.host(relative.empty() ? "server/Tavelin" : "server/Tavelin/" + relative);
}

std::string LauncherInstallation::CacheFolder() const {
  return root_.host("local/Tavelin Zelvat Cache");
}

std::string LauncherInstallation::Drives() const {
  return "S:=" + root_.host("server") + ";L:=" + root_.host("local") + ";Z:=/";
}

bool LauncherInstallation::AddProgram(const std::string& relative, const std::string& version) {
  const fs::path target = Install(relative);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::copy_file(BuildProgram("tests/tavelin-recording-program"), target,
                fs::copy_options::overwrite_existing, ec);
  // copy_file sets ec anew, yet a folder that could not be created still shows here, because the
  // copy into it fails as well.
  if (ec) return false;
  // execute returns the exit code, or a negative value when the tool cannot start or crashes, so
  // comparing with 0 covers these cases too.
  return QProcess::execute(Q(BuildProgram("tavelin-versioninfo")),
                           {QStringLiteral("embed"), Q(target.string()),
                            QStringLiteral("--file-version"), Q(version),
                            QStringLiteral("--internal-name"), QStringLiteral("Tavelin")}) == 0;
}

void LauncherInstallation::WriteSettings(bool cacheOn) const {
  std::ofstream(Install("Tavelin Zelvat.ini"), std::ios::binary)
      << "[application]\r\nenv=4\r\nlocalcache=" << (cacheOn ? "1" : "0")
      << "\r\n\r\n[path]\r\nlocalcache=L:\\\r\n";
}

QProcess& LauncherInstallation::Start(const QStringList& arguments,
                                      const QStringList& environment) {
  auto launcher = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TAVELIN_DRIVES"), Q(Drives()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("TAVELIN_RECORD_FILE"), Q(RecordFile()));
  // The caller's entries come last and so override the settings above. The split is at the first
  // "=": "A=b=c" sets A to "b=c".
  for (const QString& entry : environment) {
    const qsizetype equals = entry.indexOf(QLatin1Char('='));
    env.insert(entry.left(equals), entry.mid(equals + 1));
  }
  launcher->setProcessEnvironment(env);
  launcher->setWorkingDirectory(Q(Install()));
  // Appending lets several launchers of one installation share the file without wiping each
  // other's messages.
  launcher->setStandardErrorFile(Q(root_.host("launcher-errors.txt")), QIODevice::Append);
  launcher->setStandardOutputFile(QProcess::nullDevice());
  launcher->start(Q(Install("Tavelin Zelvat")), arguments);
  launcher->waitForStarted(10000);
  // The vector holds pointers, so the returned reference stays valid when later starts make it
  // grow. It ends with the installation.
  launchers_.push_back(std::move(launcher));
  return *launchers_.back();
}

std::string LauncherInstallation::ErrorOutput() const {
  return ReadWholeFile(root_.host("launcher-errors.txt"));
}

bool LauncherInstallation::WaitForEnd(QProcess& launcher, int ms) {
  // The state is checked first because waitForFinished returns false for a process that has
  // already ended.
  if (launcher.state() != QProcess::NotRunning && !launcher.waitForFinished(ms)) return false;
  return launcher.exitStatus() == QProcess::NormalExit;
}

// Rereads the whole record every 20 ms. Every recorded start needs its answer, also those beyond
// `count`: with count 1 and two starts, one of them unanswered, it goes on waiting. The deadline
// is checked after the record, so even with ms 0 there is one look.
bool LauncherInstallation::WaitForStarts(size_t count, int ms) const {
  QDeadlineTimer deadline(ms);
  for (;;) {
    const std::vector<RecordedStart> starts = Starts();
    if (starts.size() >= count &&
        std::all_of(starts.begin(), starts.end(),
                    [](const RecordedStart& s) { return !s.answer.empty(); }))
      return true;
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
}

std::vector<std::pair<std::string, std::string>> TreeContents(
    const std::string& top, const std::vector<std::string>& skip) {
  std::vector<std::pair<std::string, std::string>> result;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(top).string();
    if (std::find(skip.begin(), skip.end(), rel) != skip.end()) continue;
    if (it->is_directory()) {
      // Folders are listed with a closing "/" and no content, so that an empty folder also shows
      // up when two trees are compared.
      result.emplace_back(rel + "/", "");
    } else {
      result.emplace_back(rel, ReadWholeFile(it->path().string()));
    }
  }
  // Directory iteration has no fixed order; sorting makes the results of two trees comparable with
  // ==.
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace testing_support
