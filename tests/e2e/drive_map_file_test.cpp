// The machine-wide drive map file /etc/tavelin/drives as the launcher and
// tavelin-sync read it. Each program runs in a mount namespace of its own in
// which an overlay lays the test's file over /etc, so the machine's /etc is
// never touched and other tests never see the file. That needs root and
// overlay mounts; without them the tests are skipped with the reason.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <filesystem>
#include <fstream>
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

// Lays DIR/drives over /etc/tavelin/drives, then runs the program.
const char* const kOverlay =
    "d=$1; shift\n"
    "mkdir -p \"$d/upper/tavelin\" \"$d/work\" && cp \"$d/drives\" \"$d/upper/tavelin/drives\" &&\n"
    "mount -t overlay overlay -o \"lowerdir=/etc,upperdir=$d/upper,workdir=$d/work\" /etc ||\n"
    "  exit 97\n"
    "exec \"$@\"\n";

// Runs `program` where /etc/tavelin/drives holds `drives`, without
// TAVELIN_DRIVES unless `environment` sets it.
ProgramRun RunWithDrives(const std::string& drives, const std::string& program,
                         const QStringList& arguments, const QStringList& environment = {}) {
  testing_support::EnsureCoreApplication();
  TempDir overlay;
  std::ofstream(overlay.host("drives"), std::ios::binary) << drives;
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

}  // namespace
