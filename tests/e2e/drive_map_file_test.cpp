// The drive map as the launcher and tavelin-sync read it: entries of
// TAVELIN_DRIVES that cannot be used, and the machine-wide drive map file
// /etc/tavelin/drives. For the file each program runs in a mount namespace
// of its own in which an overlay lays the test's file over /etc, so the
// machine's /etc is never touched and other tests never see the file. That
// needs root and overlay mounts; without them those tests are skipped with
// the reason.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/LauncherRun.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BuildProgram;
using testing_support::LauncherInstallation;
using testing_support::ProgramRun;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Lays DIR/drives over /etc/tavelin/drives, then runs the program. Without
// DIR/drives a named pipe takes the file's place.
const char* const kOverlay =
    "d=$1; shift\n"
    "mkdir -p \"$d/upper/tavelin\" \"$d/work\" &&\n"
    "if [ -e \"$d/drives\" ]; then cp \"$d/drives\" \"$d/upper/tavelin/drives\"\n"
    "else mkfifo \"$d/upper/tavelin/drives\"; fi &&\n"
    "mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$d/upper,workdir=$d/work\" /etc ||\n"
    "  exit 97\n"
    "exec \"$@\"\n";

// Runs `program` where /etc/tavelin/drives holds `drives` (a named pipe
// when nullopt), without TAVELIN_DRIVES unless `environment` sets it. A
// program that has not ended after 60 s fails the test and is killed.
ProgramRun RunWithDrives(const std::optional<std::string>& drives, const std::string& program,
                         const QStringList& arguments, const QStringList& environment = {}) {
  testing_support::EnsureCoreApplication();
  TempDir overlay;
  if (drives) std::ofstream(overlay.host("drives"), std::ios::binary) << *drives;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("TAVELIN_DRIVES");
  for (const QString& entry : environment) {
    const qsizetype equals = entry.indexOf(QLatin1Char('='));
    env.insert(entry.left(equals), entry.mid(equals + 1));
  }
  return testing_support::RunProgram(
      "unshare",
      QStringList{"--mount", "--propagation", "private", "sh", "-c", kOverlay, "sh",
                  QString::fromStdString(overlay.host()), QString::fromStdString(program)} +
          arguments,
      env);
}

// Empty when a program can be run with a drive map file of the test.
std::string OverlayNotUsable() {
  static const std::string reason = [] {
    const ProgramRun probe = RunWithDrives("Z:=/\n", "cat", {"/etc/tavelin/drives"});
    if (probe.exitCode == 0 && probe.out == "Z:=/\n") return std::string();
    return "cannot lay a file over /etc/tavelin/drives in a mount namespace (needs root and "
           "overlay mounts): " + probe.err;
  }();
  return reason;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// How many lines of `text` are exactly `line`: the launcher's notes come
// once per cause, among whatever else goes to its error output.
size_t Count(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = Lines(text);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class DriveMapFileTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = OverlayNotUsable();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

// A line that is no entry: tavelin-sync refuses to run on such a map and
// names the line; the variable, when set, gives the map instead.
TEST_F(DriveMapFileTest, SyncRefusesAFileWithABadLine) {
  TempDir dir;
  dir.Write("src/a.txt", "a");
  const std::string drives = "# Laufwerke\nS=/srv\nQ:=" + dir.host() + "\nZ:=/\n";
  const QStringList arguments = {QString::fromStdString(dir.host("src")),
                                 QString::fromStdString(dir.host("dst"))};
  const ProgramRun run = RunWithDrives(drives, BuildProgram("tavelin-sync"), arguments);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  const std::vector<std::string> lines = Lines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0], "tavelin-sync: /etc/tavelin/drives:2: not an entry LETTER:=HOSTPATH");
  EXPECT_EQ(lines[1], "tavelin-sync: the drive map in /etc/tavelin/drives cannot be used as it stands");
  EXPECT_EQ(lines[2], "Try 'tavelin-sync --help' for more information.");
  EXPECT_FALSE(fs::exists(dir.host("dst")));

  const std::string variable = "TAVELIN_DRIVES=Z:=/";
  const ProgramRun withVariable =
      RunWithDrives(drives, BuildProgram("tavelin-sync"), arguments, {QString::fromStdString(variable)});
  EXPECT_EQ(withVariable.exitCode, 0) << withVariable.err;
  EXPECT_NE(ReadWholeFile(dir.host("dst/Cache_Protokoll.txt")).find("Datei kopieren: Z:\\"),
            std::string::npos);
}

// Without the variable the file gives the map: the protocol names the
// files by the file's letter.
TEST_F(DriveMapFileTest, SyncUsesTheFileWhenTheVariableIsUnset) {
  TempDir dir;
  dir.Write("src/a.txt", "a");
  const ProgramRun run = RunWithDrives("Q:=" + dir.host() + "\r\nZ:=/\r\n", BuildProgram("tavelin-sync"),
                                       {QString::fromStdString(dir.host("src")),
                                        QString::fromStdString(dir.host("dst"))});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  EXPECT_NE(ReadWholeFile(dir.host("dst/Cache_Protokoll.txt"))
                .find("Datei kopieren: Q:\\src\\a.txt > Q:\\dst\\a.txt\r\n"),
            std::string::npos);
}

// The launcher goes on with the good lines and names the bad one: the
// cache drive L: comes from the file, so the program starts from the cache.
TEST_F(DriveMapFileTest, LauncherIgnoresABadLineAndSaysWhich) {
  LauncherInstallation installation;
  ASSERT_TRUE(installation.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
  installation.WriteSettings(true);
  std::string drives = "# Schulserver und Cache\n" + installation.Drives() + "\n";
  for (char& c : drives)
    if (c == ';') c = '\n';
  drives.insert(drives.find("Z:=/"), "K:=relativ\n");  // line 4

  const ProgramRun run = RunWithDrives(
      drives, installation.Install("Tavelin Zelvat"), {},
      {"QT_QPA_PLATFORM=offscreen",
       QString::fromStdString("TAVELIN_RECORD_FILE=" + installation.RecordFile())});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Tavelin Zelvat: /etc/tavelin/drives:4: the folder after \"=\" is no "
                         "absolute path; the line is ignored\n"),
            std::string::npos)
      << run.err;
  ASSERT_TRUE(installation.WaitForStarts(1, 10000));
  EXPECT_EQ(installation.Starts()[0].exe,
            installation.CacheFolder() + "/Tavelin_Zelvat.exe");
}

// A named pipe in the file's place: an open that waited for a writer would
// stop both programs before their first window or line. It is refused as
// any other file that is not a regular file: the launcher says so and goes
// on with the default map, tavelin-sync ends with exit code 2.
TEST_F(DriveMapFileTest, ANamedPipeIsRefusedWithoutWaiting) {
  LauncherInstallation installation;
  ASSERT_TRUE(installation.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
  const ProgramRun launcher = RunWithDrives(
      std::nullopt, installation.Install("Tavelin Zelvat"), {},
      {"QT_QPA_PLATFORM=offscreen",
       QString::fromStdString("TAVELIN_RECORD_FILE=" + installation.RecordFile())});
  EXPECT_EQ(launcher.exitCode, 0) << launcher.err;
  EXPECT_EQ(Count(launcher.err, "Tavelin Zelvat: /etc/tavelin/drives: cannot be read: not a "
                                "regular file; the file is ignored"),
            1u)
      << launcher.err;
  ASSERT_TRUE(installation.WaitForStarts(1, 10000));
  EXPECT_EQ(installation.Starts()[0].exe, installation.Install("Zelvatversion_A/Tavelin_Zelvat.exe"));

  TempDir dir;
  dir.Write("src/a.txt", "a");
  const ProgramRun sync =
      RunWithDrives(std::nullopt, BuildProgram("tavelin-sync"),
                    {QString::fromStdString(dir.host("src")), QString::fromStdString(dir.host("dst"))});
  EXPECT_EQ(sync.exitCode, 2) << sync.err;
  EXPECT_EQ(Lines(sync.err),
            (std::vector<std::string>{
                "tavelin-sync: /etc/tavelin/drives: cannot be read: not a regular file",
                "tavelin-sync: the drive map in /etc/tavelin/drives cannot be used as it stands",
                "Try 'tavelin-sync --help' for more information."}));
  EXPECT_FALSE(fs::exists(dir.host("dst")));
}

// Entries of the variable that cannot be used, as in the file: a letter
// given twice, a comment after an entry, no entry at all, a relative
// folder. tavelin-sync names each and refuses to run.
TEST(DriveMapVariable, SyncRefusesBadEntries) {
  testing_support::EnsureCoreApplication();
  TempDir dir;
  dir.Write("src/a.txt", "a");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVELIN_DRIVES",
             QString::fromStdString("Q:=" + dir.host() + ";S=/srv;Z:=/ # Wurzel;q:=/tmp;R:=srv"));
  const ProgramRun run = testing_support::RunProgram(
      QString::fromStdString(BuildProgram("tavelin-sync")),
      {QString::fromStdString(dir.host("src")), QString::fromStdString(dir.host("dst"))}, env);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{
                "tavelin-sync: TAVELIN_DRIVES entry 2 \"S=/srv\": not an entry LETTER:=HOSTPATH",
                "tavelin-sync: TAVELIN_DRIVES entry 3 \"Z:=/ # Wurzel\": a comment after the "
                "entry; comments take a line of their own",
                "tavelin-sync: TAVELIN_DRIVES entry 4 \"q:=/tmp\": drive Q: is given in entry 1 "
                "already",
                "tavelin-sync: TAVELIN_DRIVES entry 5 \"R:=srv\": the folder after \"=\" is no "
                "absolute path",
                "tavelin-sync: the drive map in TAVELIN_DRIVES cannot be used as it stands",
                "Try 'tavelin-sync --help' for more information."}));
  EXPECT_FALSE(fs::exists(dir.host("dst")));
}

// The launcher names each bad entry of the variable once and goes on with
// the good ones: the first S: and L: hold, so the program starts from the
// cache on L:.
TEST(DriveMapVariable, LauncherIgnoresBadEntriesAndSaysWhich) {
  testing_support::EnsureCoreApplication();
  LauncherInstallation installation;
  ASSERT_TRUE(installation.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
  installation.WriteSettings(true);
  // Entries 1 to 3 are S:, L: and Z:.
  QProcess& launcher = installation.Start(
      {}, {QString::fromStdString("TAVELIN_DRIVES=" + installation.Drives() +
                                  ";S=/srv;Y:=/ # Wurzel;S:=/tmp")});
  ASSERT_TRUE(installation.WaitForStarts(1, 10000)) << installation.ErrorOutput();
  EXPECT_EQ(installation.Starts()[0].exe, installation.CacheFolder() + "/Tavelin_Zelvat.exe");
  ASSERT_TRUE(LauncherInstallation::WaitForEnd(launcher, 10000));
  for (const char* line :
       {"Tavelin Zelvat: TAVELIN_DRIVES entry 4 \"S=/srv\": not an entry LETTER:=HOSTPATH; the "
        "entry is ignored",
        "Tavelin Zelvat: TAVELIN_DRIVES entry 5 \"Y:=/ # Wurzel\": a comment after the entry; "
        "comments take a line of their own; the entry is ignored",
        "Tavelin Zelvat: TAVELIN_DRIVES entry 6 \"S:=/tmp\": drive S: is given in entry 1 "
        "already; the entry is ignored"})
    EXPECT_EQ(Count(installation.ErrorOutput(), line), 1u) << installation.ErrorOutput();
}

}  // namespace
