// The tavelin-sync tool as administrators call it: exit codes, the printed
// summary, and runs killed at random moments that the next run repairs.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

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
using testing_support::LauncherInstallation;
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
  dir_.MakeDir("anderswo");
  fs::create_directory_symlink("src", dir_.host("verweis"));
  fs::create_directory_symlink("anderswo", dir_.host("zielverweis"));
  const auto sourceBefore = Snapshot(dir_.host("src"));
  const struct {
    QStringList arguments;
    std::string says;  // the first line after "tavelin-sync: "; empty: any
  } cases[] = {
      {{}, ""},
      {{Host("src")}, ""},
      {{Host("src"), Host("dst"), Host("mehr")}, ""},
      {{"", Host("dst")}, ""},
      {{Host("fehlt"), Host("dst")}, "the source folder is missing: " + dir_.host("fehlt")},
      {{Host("datei"), Host("dst")}, "the source is not a folder: " + dir_.host("datei")},
      // Targets that cannot be folders of the run.
      {{Host("src"), Host("datei")}, "the target is not a folder: " + dir_.host("datei")},
      {{Host("src"), Host("datei/ziel")},
       "the target folder cannot be made: " + dir_.host("datei/ziel") + ": Not a directory"},
      {{Host("src"), Host("zielverweis")},
       "the target is a symbolic link: " + dir_.host("zielverweis") +
           " (give the folder it leads to)"},
      // Folders inside each other: the surplus removal would delete the
      // source, or the source would be mirrored into itself.
      {{Host("src"), Host("src")}, "SOURCE and TARGET lie inside each other"},
      {{Host("src/sub"), Host("src")}, "SOURCE and TARGET lie inside each other"},
      {{Host("src"), Host("src/cache")}, "SOURCE and TARGET lie inside each other"},
      {{Host("src"), Host("verweis/sub/cache")}, "SOURCE and TARGET lie inside each other"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Tool(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments.join(' ').toStdString();
    const std::vector<std::string> lines = Lines(run.err, "\n");
    ASSERT_EQ(lines.size(), 2u) << run.err;
    if (c.says.empty())
      EXPECT_EQ(lines[0].rfind("tavelin-sync: ", 0), 0u) << run.err;
    else
      EXPECT_EQ(lines[0], "tavelin-sync: " + c.says);
    EXPECT_EQ(lines[1], "Try 'tavelin-sync --help' for more information.");
    EXPECT_TRUE(run.out.empty());
  }
  EXPECT_FALSE(fs::exists(dir_.host("dst")));
  EXPECT_TRUE(fs::is_empty(dir_.host("anderswo")));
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

  // Quiet, for cron: no summary, and still a run.
  dir_.Write("src/sub/b.txt", "b");
  const ProgramRun quiet = Tool({"-q", Host("src"), Host("neu/cache")});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(ReadWholeFile(dir_.host("neu/cache/sub/b.txt")), "b");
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

// Every file that could not be copied gets a line of its own on the error
// output, in English with host paths and the system's reason; the
// protocol keeps its German lines. The lock file stays.
TEST_F(TavelinSyncTest, FilesLeftOverGiveALineEachAndExitCodeOne) {
  dir_.Write("src/x", "datei");
  dir_.Write("src/sub/y", "datei");
  dir_.Write("src/gut.txt", "gut");
  // Folders where the source has files: never deleted, never replaced.
  dir_.Write("dst/x/inhalt.txt", "ein Ordner, wo die Quelle eine Datei hat");
  dir_.MakeDir("dst/sub/y");
  const ProgramRun run = Tool({Host("src"), Host("dst")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Fehlende Dateien: 2\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Kopiervorgang mit Fehlern abgeschlossen um "), std::string::npos);
  std::vector<std::string> lines = Lines(run.err, "\n");
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "tavelin-sync: cannot copy " + dir_.host("src/sub/y") + " to " +
                           dir_.host("dst/sub/y") + ": Is a directory",
                       "tavelin-sync: cannot copy " + dir_.host("src/x") + " to " +
                           dir_.host("dst/x") + ": Is a directory",
                   }));
  EXPECT_NE(ReadWholeFile(dir_.host("dst/Cache_Protokoll.txt"))
                .find("FEHLER: Datei konnte nicht kopiert werden:Z:\\"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(dir_.host("dst/gut.txt")), "gut");
  EXPECT_TRUE(fs::exists(dir_.host("dst/Cache_Sperrdatei_Tavelin_Zelvat.txt")));

  // Once the way is clear, a run succeeds and takes the lock file away.
  fs::remove_all(dir_.host("dst/x"));
  fs::remove_all(dir_.host("dst/sub/y"));
  const ProgramRun again = Tool({Host("src"), Host("dst")});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_TRUE(again.err.empty()) << again.err;
  EXPECT_FALSE(fs::exists(dir_.host("dst/Cache_Sperrdatei_Tavelin_Zelvat.txt")));
}

// A surplus link in the target is named as a link in a dry run, wherever
// it leads: never as a folder whose content would go. A real run removes
// the links and leaves what they lead to.
TEST_F(TavelinSyncTest, ASurplusLinkIsALinkToDelete) {
  dir_.Write("src/a.txt", "a");
  dir_.Write("draussen/ordner/wichtig.txt", "bleibt");
  dir_.Write("draussen/datei.txt", "bleibt");
  dir_.MakeDir("dst/tief");
  dir_.MakeDir("src/tief");
  fs::create_directory_symlink(dir_.host("draussen/ordner"), dir_.host("dst/ordnerverweis"));
  fs::create_directory_symlink(dir_.host("draussen/ordner"), dir_.host("dst/tief/verweis"));
  fs::create_symlink(dir_.host("draussen/datei.txt"), dir_.host("dst/dateiverweis"));
  fs::create_symlink(dir_.host("nirgends"), dir_.host("dst/kaputt"));
  const auto outside = Snapshot(dir_.host("draussen"));

  const ProgramRun dry = Tool({"--dry-run", Host("src"), Host("dst")});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  std::vector<std::string> lines = Lines(dry.out, "\n");
  ASSERT_FALSE(lines.empty());
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "copy: " + dir_.host("src/a.txt") + " > " + dir_.host("dst/a.txt"),
                       "delete link: " + dir_.host("dst/dateiverweis"),
                       "delete link: " + dir_.host("dst/kaputt"),
                       "delete link: " + dir_.host("dst/ordnerverweis"),
                       "delete link: " + dir_.host("dst/tief/verweis"),
                   }));

  const ProgramRun run = Tool({Host("src"), Host("dst")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  auto mirror = Snapshot(dir_.host("dst"));
  mirror.erase("Cache_Protokoll.txt");
  EXPECT_EQ(mirror, Snapshot(dir_.host("src")));
  EXPECT_EQ(Snapshot(dir_.host("draussen")), outside);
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

  // A missing target is listed as made, and is not made (-n is --dry-run).
  const ProgramRun fresh = Tool({Host("src"), Host("neu/cache"), "-n"});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(fresh.out.rfind("create folder: " + dir_.host("neu") + "\ncreate folder: " +
                                dir_.host("neu/cache") + "\n",
                            0),
            0u)
      << fresh.out;
  EXPECT_EQ(Snapshot(dir_.host()), before);
}

const char* const kLockFile = "Cache_Sperrdatei_Tavelin_Zelvat.txt";

// A fill ahead of time that ends early leaves the launcher's lock file, so
// that the launcher's next start repairs the cache instead of running the
// program from it half-filled. Here the program file and its version file
// are in the cache already, as a fill that got that far leaves them: only
// the lock file tells the launcher that the rest is missing.
TEST_F(TavelinSyncTest, AFillCutShortOrFailedIsRepairedByTheLaunchersNextStart) {
  for (const bool killed : {true, false}) {
    SCOPED_TRACE(killed ? "a killed run" : "a failed run");
    LauncherInstallation inst;
    ASSERT_TRUE(inst.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.4.0.0"));
    const std::string folder = inst.Install("Zelvatversion_A");
    std::ofstream(folder + "/tv_version.txt", std::ios::binary) << "2026.4.0.0\r\n";
    for (int i = 0; i < 2000; ++i) {
      const fs::path file = folder + "/Daten/Teil" + std::to_string(i % 20) + "/Datei" +
                            std::to_string(i) + ".txt";
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << std::string(1000, static_cast<char>('a' + i % 26));
    }
    inst.WriteSettings(true);
    const std::string cache = inst.CacheFolder();
    fs::create_directories(cache);
    for (const char* name : {"Tavelin_Zelvat.exe", "tv_version.txt"})
      fs::copy_file(folder + "/" + name, cache + "/" + name);

    if (killed) {
      QProcess process;
      Start(process, {QString::fromStdString(folder), QString::fromStdString(cache)});
      ASSERT_TRUE(process.waitForStarted());
      const pid_t pid = static_cast<pid_t>(process.processId());
      ASSERT_GT(pid, 0);
      bool ended = false;
      while (!fs::exists(cache + "/" + kLockFile) && !(ended = process.waitForFinished(0)))
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      ASSERT_FALSE(ended) << "the run ended before it could be cut short";
      ::kill(pid, SIGKILL);
      process.waitForFinished();
    } else {
      // A folder where the source has a file: that file's copy fails.
      fs::create_directories(cache + "/Daten/Teil3/Datei3.txt");
      const ProgramRun run = Tool({QString::fromStdString(folder), QString::fromStdString(cache)});
      ASSERT_EQ(run.exitCode, 1) << run.err;
      fs::remove(cache + "/Daten/Teil3/Datei3.txt");
    }
    ASSERT_TRUE(fs::exists(cache + "/" + kLockFile));

    QProcess& launcher = inst.Start();
    ASSERT_TRUE(LauncherInstallation::WaitForEnd(launcher, 30000));
    ASSERT_TRUE(inst.WaitForStarts(1, 10000));
    EXPECT_EQ(inst.Starts().at(0).exe, cache + "/Tavelin_Zelvat.exe");
    EXPECT_NE(ReadWholeFile(cache + "/Cache_Protokoll.txt")
                  .find("Update notwendig, da Lock-File 'L:\\Tavelin Zelvat Cache\\" +
                        std::string(kLockFile) + "' noch vorhanden ist."),
              std::string::npos);
    const std::vector<std::string> markers = {"Cache_Protokoll.txt", kLockFile,
                                              "Cache_Information_Tavelin_Zelvat.txt"};
    EXPECT_EQ(testing_support::TreeContents(cache, markers), testing_support::TreeContents(folder));
    EXPECT_FALSE(fs::exists(cache + "/" + kLockFile));
  }
}

// Runs as the user nobody (root passes every permission): the tool as run
// by an administrator who may not look everywhere.
class TavelinSyncAsUserTest : public TavelinSyncTest {
 protected:
  void SetUp() override {
    TavelinSyncTest::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // The user may enter the test's folder.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const passwd* entry = getpwuid(kUser);
    ASSERT_NE(entry, nullptr);
    userName_ = entry->pw_name;
  }

  static ProgramRun AsUser(const QStringList& arguments) {
    return testing_support::RunProgram(
        "/usr/bin/setpriv",
        QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", kTool} + arguments,
        Environment());
  }

  std::string UserFolder(const std::string& relative) const {
    const std::string path = dir_.MakeDir(relative);
    EXPECT_EQ(::chown(path.c_str(), kUser, kUser), 0);
    return path;
  }

  static constexpr uid_t kUser = 65534;
  std::string userName_;
};

// A path the user cannot look at is named with the system's reason, never
// taken for folders inside each other; a source folder the user cannot
// read gets its line on the error output, not only in the protocol.
TEST_F(TavelinSyncAsUserTest, WhatCannotBeReachedIsNamedWithTheReason) {
  dir_.Write("src/a.txt", "a");
  dir_.Write("src/privat/geheim.txt", "g");
  dir_.Write("gesperrt/quelle/x.txt", "x");
  UserFolder("dst");
  for (const char* rootOnly : {"src/privat", "gesperrt"})
    fs::permissions(dir_.host(rootOnly), fs::perms::owner_all);

  const struct {
    QStringList arguments;
    std::string says;
  } wrong[] = {
      {{Host("src"), Host("gesperrt/cache")},
       "cannot resolve " + dir_.host("gesperrt/cache") + ": Permission denied"},
      {{Host("gesperrt/quelle"), Host("dst")},
       "cannot reach the source folder " + dir_.host("gesperrt/quelle") + ": Permission denied"},
  };
  for (const auto& c : wrong) {
    const ProgramRun run = AsUser(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tavelin-sync: " + c.says +
                           "\nTry 'tavelin-sync --help' for more information.\n");
  }

  const ProgramRun run = AsUser({Host("src"), Host("dst")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavelin-sync: the source folder cannot be read: " + dir_.host("src/privat") +
                         ": Permission denied\n");
  EXPECT_EQ(ReadWholeFile(dir_.host("dst/a.txt")), "a");
  const ProgramRun dry = AsUser({"--dry-run", Host("src"), Host("dst")});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(dry.err, run.err);
}

// The launcher refuses a cache folder of another user, and what root writes
// into a user's cache belongs to root: filling a folder named like a cache
// as root, or as another user than its owner, is warned about; the owner's
// own fill is not.
TEST_F(TavelinSyncAsUserTest, FillingACacheFolderAsAnotherUserIsWarnedAbout) {
  dir_.Write("src/a.txt", "a");
  UserFolder("anna");
  const std::string annas = UserFolder("anna/Tavelin Zelvat Cache");
  const std::string roots = dir_.MakeDir("root/Tavelin Zelvat Cache");
  const std::string rule =
      "the launcher uses a cache folder only when it belongs to the user who starts the launcher";

  const ProgramRun own = AsUser({Host("src"), QString::fromStdString(annas)});
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_TRUE(own.err.empty()) << own.err;
  const ProgramRun forAnna = Tool({Host("src"), QString::fromStdString(annas)});
  EXPECT_EQ(forAnna.exitCode, 0);
  EXPECT_EQ(forAnna.err, "tavelin-sync: warning: " + annas +
                             " is named like a launcher's cache folder and belongs to " +
                             userName_ + ", but the files of this run will belong to root; " +
                             rule + ": run this as " + userName_ + ", for example runuser -u " +
                             userName_ + " -- tavelin-sync SOURCE TARGET\n");
  const ProgramRun asRoot = Tool({Host("src"), QString::fromStdString(roots)});
  EXPECT_EQ(asRoot.exitCode, 0);
  EXPECT_EQ(asRoot.err, "tavelin-sync: warning: " + roots +
                            " is named like a launcher's cache folder, but it and the files of "
                            "this run belong to root; " +
                            rule +
                            ": run this as that user, for example runuser -u USER -- "
                            "tavelin-sync SOURCE TARGET\n");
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
