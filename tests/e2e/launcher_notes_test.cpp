// What the launcher tells an administrator on standard error when it falls
// back without a word to the user: a cache base folder on a drive that the
// map does not hold or written as a Linux path, a settings file it cannot
// read, and a launcher outside the drive map. Each cause gives one line,
// however often the launcher meets it during a start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testing/LauncherRun.h"

namespace {

using testing_support::LauncherInstallation;

size_t Count(const std::string& text, const std::string& line) {
  size_t count = 0;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    count += text.compare(start, end - start, line) == 0 ? 1 : 0;
  return count;
}

class LauncherNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::EnsureCoreApplication();
    ASSERT_TRUE(inst_.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
  }

  // Settings of a central server installation with the cache on and the
  // cache's base folder `base`.
  void WriteSettings(const std::string& base) {
    std::ofstream(inst_.Install("Tavelin Zelvat.ini"), std::ios::binary)
        << "[application]\r\nenv=4\r\nlocalcache=1\r\n\r\n[path]\r\nlocalcache=" << base
        << "\r\n";
  }

  // One start that ends on the program's close message; the program's host
  // path, or the empty text when it did not start.
  std::string StartAndEnd(const QStringList& environment = {}) {
    QProcess& launcher = inst_.Start({}, environment);
    EXPECT_TRUE(LauncherInstallation::WaitForEnd(launcher, 30000)) << inst_.ErrorOutput();
    if (!inst_.WaitForStarts(1, 10000)) return {};
    return inst_.Starts().at(0).exe;
  }

  std::string Installed() const { return inst_.Install("Zelvatversion_A/Tavelin_Zelvat.exe"); }

  LauncherInstallation inst_;
};

// The base folder on Q:, which the map does not hold: the program runs
// from the installation, as for any base folder that is not there.
TEST_F(LauncherNotesTest, ABaseFolderOnADriveOutsideTheMap) {
  WriteSettings("Q:\\Cache");
  EXPECT_EQ(StartAndEnd(), Installed());
  const std::string said = inst_.ErrorOutput();
  EXPECT_EQ(Count(said, "Tavelin Zelvat: cache folder not used, the program runs from its own "
                        "folder: the base folder 'Q:\\Cache\\' of the settings lies on no drive "
                        "of the drive map"),
            1u)
      << said;
}

// A Linux path reads as a folder on the launcher's drive S:; the line
// names where it leads and the Windows path that was meant. Where the
// launcher's drive is Z: = / the same path means what it says: no line.
TEST_F(LauncherNotesTest, ABaseFolderWrittenAsALinuxPath) {
  const std::string local = inst_.root().host("local");
  WriteSettings(local);
  StartAndEnd();
  std::string meant;
  for (const char c : local) meant += c == '/' ? '\\' : c;
  const std::string server = inst_.root().host("server");
  const std::string said = inst_.ErrorOutput();
  EXPECT_EQ(Count(said, "Tavelin Zelvat: cache base folder read as 'S:" + meant + "\\' ('" +
                            server + local + "/'): the settings give the Linux path '" + local +
                            "', where a Windows path such as 'L:\\' belongs"),
            1u)
      << said;

  LauncherInstallation onZ;
  ASSERT_TRUE(onZ.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
  std::ofstream(onZ.Install("Tavelin Zelvat.ini"), std::ios::binary)
      << "[application]\r\nenv=4\r\nlocalcache=1\r\n\r\n[path]\r\nlocalcache=" << local << "\r\n";
  QProcess& launcher = onZ.Start({}, {"TAVELIN_DRIVES=Z:=/"});
  ASSERT_TRUE(LauncherInstallation::WaitForEnd(launcher, 30000)) << onZ.ErrorOutput();
  ASSERT_TRUE(onZ.WaitForStarts(1, 10000));
  EXPECT_EQ(onZ.Starts().at(0).exe, local + "/Tavelin Zelvat Cache/Tavelin_Zelvat.exe");
  // Nothing there to note at all (Qt may say things of its own).
  EXPECT_EQ(onZ.ErrorOutput().find("Tavelin Zelvat: "), std::string::npos) << onZ.ErrorOutput();
}

// A settings file that is there but cannot be read (a named pipe, which
// also root cannot read as a file) counts as one without settings: the
// cache stays off.
TEST_F(LauncherNotesTest, ASettingsFileThatCannotBeRead) {
  const std::string settings = inst_.Install("Tavelin Zelvat.ini");
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  EXPECT_EQ(StartAndEnd(), Installed());
  const std::string said = inst_.ErrorOutput();
  EXPECT_EQ(Count(said, "Tavelin Zelvat: settings file not read, the launcher goes on without its "
                        "settings: '" + settings + "' cannot be read"),
            1u)
      << said;
}

// A launcher on no drive of the map finds no part of its installation; the
// line says why before the window opens.
TEST_F(LauncherNotesTest, ALauncherOutsideTheMap) {
  QProcess& launcher =
      inst_.Start({}, {QString::fromStdString("TAVELIN_DRIVES=L:=" + inst_.root().host("local"))});
  const std::string line = "Tavelin Zelvat: no program and no settings file can be found: the "
                           "launcher '" + inst_.Install("Tavelin Zelvat") +
                           "' lies on no drive of the drive map";
  // The launcher then waits for the user; the line comes before that.
  QDeadlineTimer deadline(30000);
  while (Count(inst_.ErrorOutput(), line) == 0 && !deadline.hasExpired() &&
         launcher.state() != QProcess::NotRunning)
    QThread::msleep(50);
  EXPECT_EQ(Count(inst_.ErrorOutput(), line), 1u) << inst_.ErrorOutput();
  EXPECT_TRUE(inst_.Starts().empty());
}

}  // namespace
