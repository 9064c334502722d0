// The tavelin-sync tool as administrators call it: exit codes, the printed
// summary, and runs killed at random moments that the next run repairs.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/LauncherRun.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramRun;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

const QString kTool = QStringLiteral(TAVELIN_BUILD_DIR "/tavelin-sync");

class TavelinSyncTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing_support::EnsureCoreApplication(); }

  void SetUp() override { ASSERT_TRUE(fs::exists(kTool.toStdString())) << "build tavelin-sync first"; }

  // The default drive map: Z: is /.
  static QProcessEnvironment Environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TAVELIN_DRIVES");
    return env;
  }

  static void Start(QProcess& process, const QStringList& arguments) {
    process.setProcessEnvironment(Environment());
    process.start(kTool, arguments);
  }

  static ProgramRun Tool(const QStringList& arguments) {
    return testing_support::RunProgram(kTool, arguments, Environment());
  }

  QString Host(const std::string& relative) const {
    return QString::fromStdString(dir_.host(relative));
  }

  /// Every entry below a folder with kind, content, time stamp and mode.
  static std::map<std::string, std::string> Snapshot(const fs::path& top,
                                                     const std::string& skip = "") {
    std::map<std::string, std::string> result;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
      const fs::path& p = it->path();
      const std::string rel = p.lexically_relative(top).string();
      if (!skip.empty() && (rel == skip || rel.rfind(skip + "/", 0) == 0)) {
        it.disable_recursion_pending();
        continue;
      }
      const fs::file_status st = fs::symlink_status(p);
      if (fs::is_symlink(st))
        result[rel] = "link " + fs::read_symlink(p).string();
      else if (fs::is_directory(st))
        result[rel] = "dir";
      else
        result[rel] = "file " + ReadWholeFile(p.string()) + " " +
                      std::to_string(fs::last_write_time(p).time_since_epoch().count()) + " " +
                      std::to_string(static_cast<int>(st.permissions()));
    }
    return result;
  }

  TempDir dir_;
};

std::vector<std::string> Lines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t stop; (stop = text.find(end, start)) != std::string::npos; start = stop + end.size())
    lines.push_back(text.substr(start, stop - start));
  return lines;
}

std::string ReplaceSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST_F(TavelinSyncTest, WrongArgumentsGiveOneLineAndTheHint) {
  dir_.Write("src/a.txt", "a");
  dir_.Write("src/sub/b.txt", "b");
  dir_.Write("datei", "keine Quelle");
  fs::create_directory_symlink("src", dir_.host("verweis"));
  const auto sourceBefore = Snapshot(dir_.host("src"));
  const QStringList cases[] = {
      {},
      {Host("src")},
      {Host("src"), Host("dst"), Host("mehr")},
      {"", Host("dst")},
      {Host("fehlt"), Host("dst")},
      {Host("datei"), Host("dst")},
      {Host("src"), Host("datei")},  // a target that cannot be a folder
      // Folders inside each other: the surplus removal would delete the
      // source, or the source would be mirrored into itself.
      {Host("src"), Host("src")},
      {Host("src/sub"), Host("src")},
      {Host("src"), Host("src/cache")},
      {Host("src"), Host("verweis/sub/cache")},
  };
  for (const QStringList& arguments : cases) {
    const ProgramRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
    const std::vector<std::string> lines = Lines(run.err, "\n");
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0].rfind("tavelin-sync: ", 0), 0u) << run.err;
    EXPECT_EQ(lines[1], "Try 'tavelin-sync --help' for more information.");
    EXPECT_TRUE(run.out.empty());
  }
  EXPECT_FALSE(fs::exists(dir_.host("dst")));
  EXPECT_EQ(Snapshot(dir_.host("src")), sourceBefore);
}

// A name with a backslash has no Windows form: "src\.." would climb out
// of src in it, so that the run mirrored into the source's own parent.
TEST_F(TavelinSyncTest, APathWithABackslashIsRefused) {
  dir_.Write("parent/src/a.txt", "a");
  dir_.Write("parent/sibling.txt", "s");
  dir_.MakeDir("parent/src\\..");
  dir_.MakeDir("ziel");
  const auto before = Snapshot(dir_.host());
  const QStringList cases[] = {
      {Host("parent/src"), Host("parent/src\\..")},
      {Host("parent/src\\.."), Host("ziel")},
      {Host("parent/src"), Host("parent/src\\../neu")},
  };
  for (const QStringList& arguments : cases) {
    const ProgramRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_NE(run.err.find("has no Windows form"), std::string::npos) << run.err;
  }
  // From a current folder with a backslash in its name, relative paths
  // have no Windows form either.
  QProcess process;
  process.setWorkingDirectory(Host("parent/src\\.."));
  Start(process, {".", "../../ziel"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 2);
  EXPECT_EQ(Snapshot(dir_.host()), before);
}

TEST_F(TavelinSyncTest, MirrorsIntoANewFolderAndPrintsTheSummary) {
  dir_.Write("src/Tavelin_Zelvat.exe", "programm");
  fs::permissions(dir_.host("src/Tavelin_Zelvat.exe"), fs::perms::owner_all);
  dir_.Write("src/sub/a.txt", "a");

  const ProgramRun run = Tool({Host("src"), Host("neu/cache")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const std::vector<std::string> printed = Lines(run.out, "\n");
  ASSERT_EQ(printed.size(), 13u) << run.out;
  EXPECT_EQ(printed[0], std::string(60, '-'));
  EXPECT_EQ(printed[1], "Anzahl Dateien: 2");
  EXPECT_EQ(printed[2], "Aktualisierte Dateien: 2");
  EXPECT_EQ(printed[12].rfind("Kopiervorgang erfolgreich abgeschlossen um ", 0), 0u);
  // The protocol in the target ends with the same block.
  const std::vector<std::string> protocol =
      Lines(ReadWholeFile(dir_.host("neu/cache/Cache_Protokoll.txt")), "\r\n");
  ASSERT_GE(protocol.size(), 13u);
  EXPECT_EQ(std::vector<std::string>(protocol.end() - 13, protocol.end()), printed);
  EXPECT_NE(std::find(protocol.begin(), protocol.end(),
                      "Datei kopieren: Z:" + ReplaceSlashes(dir_.host("src/sub/a.txt")) + " > Z:" +
                          ReplaceSlashes(dir_.host("neu/cache/sub/a.txt"))),
            protocol.end());
  EXPECT_EQ(fs::status(dir_.host("neu/cache/Tavelin_Zelvat.exe")).permissions(),
            fs::perms::owner_all);

  // Relative paths are taken from the current folder.
  QProcess process;
  process.setWorkingDirectory(Host(""));
  Start(process, {"src", "neu/cache"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_NE(process.readAllStandardOutput().toStdString().find("Aktualisierte Dateien: 0\n"),
            std::string::npos);
}

// On a terminal the error output shows one line that rewrites itself with
// the files and bytes done, ending at the totals of the source and ended
// before the summary; the run above, with its error output in a pipe, got
// none of it. `script` gives the tool a terminal.
TEST_F(TavelinSyncTest, ATerminalShowsTheProgressLine) {
  for (int i = 0; i < 30; ++i)
    dir_.Write("src/teil" + std::to_string(i % 3) + "/f" + std::to_string(i),
               std::string(static_cast<size_t>(i) * 70000, 'x'));  // 30,450,000 bytes
  const auto onTerminal = [&](const std::string& options) {
    return testing_support::RunProgram(
        "/usr/bin/script",
        {"-qec", QString::fromStdString(kTool.toStdString() + options + " '" + dir_.host("src") +
                                        "' '" + dir_.host("dst") + "'"),
         "/dev/null"},
        Environment());
  };

  const ProgramRun run = onTerminal("");
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const std::string last = "\r30 of 30 files, 29.0 of 29.0 MiB (100 %)\033[K\r\n";
  const size_t end = run.out.find(last);
  ASSERT_NE(end, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\r0 of 30 files, 0.0 of 29.0 MiB (0 %)\033[K"), 0u) << run.out;
  EXPECT_EQ(run.out.substr(end + last.size(), 60), std::string(60, '-'));

  // A dry run lists its changes on the terminal without a progress line.
  const ProgramRun dry = onTerminal(" --dry-run");
  ASSERT_EQ(dry.exitCode, 0) << dry.out;
  EXPECT_EQ(dry.out.find(" files, "), std::string::npos) << dry.out;
}

TEST_F(TavelinSyncTest, FilesLeftOverGiveExitCodeOne) {
  dir_.Write("src/x", "datei");
  dir_.Write("dst/x/inhalt.txt", "ein Ordner, wo die Quelle eine Datei hat");
  const ProgramRun run = Tool({Host("src"), Host("dst")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Fehlende Dateien: 1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Kopiervorgang mit Fehlern abgeschlossen um "), std::string::npos);
  // The one error goes to the error output instead of a box.
  EXPECT_NE(run.err.find("Fehler beim Kopieren: Datei konnte nicht kopiert werden:"),
            std::string::npos)
      << run.err;
}

// --dry-run lists with host paths what the run would do and changes
// nothing: no copy, no deletion, no new target folder, no protocol.
TEST_F(TavelinSyncTest, DryRunListsTheChangesAndLeavesTheTarget) {
  dir_.Write("src/neu.txt", "neu");
  dir_.Write("src/ordner/drin.txt", "drin");
  dir_.Write("dst/alt.txt", "alt");
  dir_.Write("dst/altordner/x.txt", "x");
  dir_.Write("dst/Cache_Protokoll.txt", "altes Protokoll\r\n");
  const auto before = Snapshot(dir_.host());

  const ProgramRun run = Tool({"--dry-run", Host("src"), Host("dst")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  std::vector<std::string> lines = Lines(run.out, "\n");
  ASSERT_FALSE(lines.empty());
  const std::string last = lines.back();
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "copy: " + dir_.host("src/neu.txt") + " > " + dir_.host("dst/neu.txt"),
                       "copy: " + dir_.host("src/ordner/drin.txt") + " > " +
                           dir_.host("dst/ordner/drin.txt"),
                       "create folder: " + dir_.host("dst/ordner"),
                       "delete file: " + dir_.host("dst/alt.txt"),
                       "delete folder: " + dir_.host("dst/altordner"),
                   }));
  EXPECT_EQ(last, "dry run, nothing was changed: 2 to copy, 2 to delete, 1 to create");
  EXPECT_EQ(Snapshot(dir_.host()), before);

  // A missing target is listed as made, and is not made.
  const ProgramRun fresh = Tool({Host("src"), Host("neu/cache"), "--dry-run"});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(fresh.out.rfind("create folder: " + dir_.host("neu") + "\ncreate folder: " +
                                dir_.host("neu/cache") + "\n",
                            0),
            0u)
      << fresh.out;
  EXPECT_EQ(Snapshot(dir_.host()), before);
}

// A tree of some thousand files, from empty files to 1 MB, with old time
// stamps as program folders have them.
void MakeTree(const TempDir& dir, std::mt19937& random) {
  std::uniform_int_distribution<int> small(0, 40000);
  const auto old = fs::last_write_time(dir.host()) - std::chrono::hours(24 * 400);
  int n = 0;
  for (int folder = 0; folder < 60; ++folder) {
    const std::string path = "src/ordner" + std::to_string(folder) + "/unter" +
                             std::to_string(folder % 4) + "/";
    for (int file = 0; file < 50; ++file, ++n) {
      const size_t size = n % 97 == 0 ? 1 << 20 : static_cast<size_t>(small(random));
      const std::string name = dir.Write(path + "datei" + std::to_string(file) + ".bin",
                                         std::string(size, static_cast<char>('a' + n % 26)));
      fs::last_write_time(name, old + std::chrono::seconds(n * 7));
    }
  }
}

// The seed of the random choices: TAVELIN_TEST_SEED repeats a failed run.
unsigned TestSeed() {
  if (const char* fixed = std::getenv("TAVELIN_TEST_SEED")) return static_cast<unsigned>(std::stoul(fixed));
  return std::random_device()();
}

/// Source files that have no file of the same size at their place in the
/// target: each gives the next run one "Datei kopieren: " line at least.
int MissingCopies(const fs::path& source, const fs::path& target) {
  int missing = 0;
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    if (!entry.is_regular_file()) continue;
    std::error_code ec;
    const fs::path copy = target / entry.path().lexically_relative(source);
    if (!fs::is_regular_file(fs::symlink_status(copy, ec)) ||
        fs::file_size(copy, ec) != entry.file_size())
      ++missing;
  }
  return missing;
}

/// Waits (at most a second) until a process signalled to stop has stopped.
void WaitUntilStopped(pid_t pid) {
  const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 1000; ++i) {
    const std::string stat = ReadWholeFile(statPath);
    const size_t nameEnd = stat.rfind(") ");
    if (nameEnd == std::string::npos || stat[nameEnd + 2] == 'T' || stat[nameEnd + 2] == 'Z') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

TEST_F(TavelinSyncTest, RunsKilledAtRandomMomentsAreRepairedByTheNext) {
  const unsigned seedValue = TestSeed();
  SCOPED_TRACE("seed " + std::to_string(seedValue) + " (TAVELIN_TEST_SEED=" +
               std::to_string(seedValue) + " repeats the choices)");
  std::mt19937 random(seedValue);
  MakeTree(dir_, random);
  // The target starts with an old state: surplus entries, a changed file,
  // and a link out of the target that must be removed, never followed.
  dir_.Write("dst/alt/viel/inhalt.txt", "weg");
  dir_.Write("dst/ordner1/unter1/datei3.bin", "veraltet");
  dir_.Write("draussen/bleibt.txt", "draussen");
  fs::create_directory_symlink("../draussen", dir_.host("dst/verweis"));
  dir_.MakeDir("dst/ordner2");
  fs::create_directory_symlink("../../draussen", dir_.host("dst/ordner2/unter2"));
  const auto outside = Snapshot(dir_.path(), "dst");

  // Each run is stopped once its protocol holds a chosen number of lines,
  // somewhere among the copies it has to make, so the moment depends on the
  // run's progress, not on the speed of the machine. A stopped run that has
  // not written its closing line was interrupted part-way; then it is
  // killed. Before each run the target is spoilt again (folders removed, a
  // file changed), so that every run has copying and deleting to do.
  const std::string protocolPath = dir_.host("dst/Cache_Protokoll.txt");
  std::uniform_int_distribution<int> folder(0, 59);
  constexpr int kRuns = 8;
  int partWay = 0;
  for (int run = 0; run < kRuns; ++run) {
    for (int i = 0; i < 4; ++i) fs::remove_all(dir_.host("dst/ordner" + std::to_string(folder(random))));
    const int spoilt = folder(random);
    const std::string changed = "dst/ordner" + std::to_string(spoilt) + "/unter" +
                                std::to_string(spoilt % 4) + "/datei1.bin";
    if (fs::exists(dir_.host(changed))) dir_.Write(changed, "verdorben");
    const int copies = MissingCopies(dir_.host("src"), dir_.host("dst"));
    // After the three header lines.
    const size_t stopAt = std::uniform_int_distribution<size_t>(4, 3 + copies)(random);
    // Only this run's lines are counted.
    fs::remove(protocolPath);

    QProcess process;
    Start(process, {Host("src"), Host("dst")});
    ASSERT_TRUE(process.waitForStarted());
    const pid_t pid = static_cast<pid_t>(process.processId());
    while (!process.waitForFinished(0)) {
      if (CountLines(ReadWholeFile(protocolPath)) < stopAt) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      ::kill(pid, SIGSTOP);
      WaitUntilStopped(pid);
      const std::string seen = ReadWholeFile(protocolPath);
      if (CountLines(seen) >= stopAt && seen.find("abgeschlossen um ") == std::string::npos) ++partWay;
      process.kill();
      process.waitForFinished();
      break;
    }
  }
  EXPECT_GE(partWay, kRuns / 2) << "runs stopped part-way";

  const ProgramRun final = Tool({Host("src"), Host("dst")});
  EXPECT_EQ(final.exitCode, 0) << final.out << final.err;
  auto mirror = Snapshot(dir_.host("dst"));
  mirror.erase("Cache_Protokoll.txt");
  EXPECT_EQ(mirror, Snapshot(dir_.host("src")));
  EXPECT_EQ(Snapshot(dir_.path(), "dst"), outside);
}

}  // namespace
