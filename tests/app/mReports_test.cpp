/*
 * Checks the two text reports, the infos and the troubleshooting lines, against a small
 * installation built afresh for each test. The fixture points the environment and the current
 * folder into that installation, and each test adds programs and settings files before asking for
 * the lines. The infos report also depends on StartedProgramPath and StartedProgramParameters, two
 * globals that a test sets beforehand and the fixture clears afterwards. Asking for the infos can
 * change the disk, since the cache folder is created when the cache is on, so some tests look at
 * the folders as well.
 */
#include "app/mReports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/mStartedProgram.h"
#include "platform/pathmap.h"
#include "testing/FixedLocale.h"
#include "testing/Installation.h"

namespace {

using testing_support::FixedLocale;
using testing_support::Installation;
using testing_support::ScopedEnv;
using Lines = std::vector<std::string>;

// An installation on C: with the user's folders, the temporary folder and
// the current folder inside the same temporary tree, so that every path of a
// report is known in advance.
class ReportTest : public ::testing::Test {
 protected:
  // The arguments become the launcher's command line, which the infos report shows and which can
  // switch the cache on. The default is a start without parameters.
  explicit ReportTest(std::vector<std::string> args = {}) : inst_(std::move(args)) {}
  void SetUp() override {
    inst_.root().MakeDir("home/.local/share");
    inst_.root().MakeDir("tmp");
    // The troubleshooting report prints the current folder, so it has to be a known one. If it
    // cannot be set, the test body is not run.
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Schule"));
  }
  void TearDown() override {
    // These globals outlive the fixture. A path left over here would show up in the next test that
    // expects nothing to have been started.
    StartedProgramPath.clear();
    StartedProgramParameters.clear();
  }
  bool IsFolder(const std::string& relative) const {
    return std::filesystem::is_directory(inst_.root().host(relative));
  }

  // Must stay the first member: members are initialised in the order of their declaration, and the
  // environment values below are built from its root.
  Installation inst_;
  ScopedEnv home_{"HOME", inst_.root().host("home").c_str()};
  ScopedEnv dataHome_{"XDG_DATA_HOME", inst_.root().host("home/.local/share").c_str()};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", inst_.root().host("home/.config").c_str()};
  ScopedEnv dataDirs_{"XDG_DATA_DIRS", inst_.root().host("shared").c_str()};
  ScopedEnv tmp_{"TMPDIR", inst_.root().host("tmp").c_str()};
};

// Compares line by line, so that a failure names the line.
void ExpectLines(const Lines& actual, const Lines& expected) {
  // Stops at the shorter list so that a missing or surplus line cannot lead to an access past the
  // end. The difference in length is then reported by the size check below.
  for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual[i], expected[i]) << "line " << i + 1;
  EXPECT_EQ(actual.size(), expected.size());
}

// Only the command line differs from the base fixture. The installation lies on C:, where the
// cache is otherwise off, so /cache is what turns it on.
class CacheOnReportTest : public ReportTest {
 protected:
  CacheOnReportTest() : ReportTest({"/cache", "-x"}) {}
};

TEST_F(CacheOnReportTest, InfosOfAKnownInstallation) {
  FixedLocale locale(',');
  inst_.AddProgram("Tavelin Zelvat", "2026.12.1.0", "Startanwendung");
  // The version given here must not appear in the infos report, which shows the launcher's own
  // 2026.12.1.0. The localcache entry supplies the parent of the cache folder.
  inst_.AddFile("Tavelin Zelvat.ini", "[application]\r\nversion=2026.3\r\n[path]\r\nlocalcache=C:\\Lokal\r\n");
  inst_.AddFile("Startbild von Tavelin.jpg");
  inst_.AddProgram("Zelvatversion_A\\Tavelin_Zelvat.exe", "10.1.0.0");
  inst_.AddFile("Zelvatversion_A\\Ignorieren.txt");
  // The number takes the second and third parts as three digits each after the decimal sign and
  // leaves out the fourth: 2011.2.3.4 gives 2011,002003.
  inst_.AddProgram("Zelvatversion_C\\Tavelin_Zelvat.exe", "2011.2.3.4");
  // Still counts as installed: the report names the path, leaves the version blank and gives 0 as
  // the number.
  inst_.AddProgram("Anwendung\\Zelvatversion\\Tavelin_Zelvat.exe", "");  // no version resource
  inst_.AddFolder("Anwendung\\Programmversion_ZJ");                      // no executable
  StartedProgramPath = "C:\\Schule\\Zelvatversion_C\\Tavelin_Zelvat.exe";
  StartedProgramParameters = "\"-x\" /HWND:7 /WMSG:49152";
  // Makes sure the folder is absent beforehand, so that the check at the end proves the report
  // created it.
  ASSERT_FALSE(IsFolder("Lokal"));

  ExpectLines(InfosReportLines(), {
      "--- Startanwendung ---",
      "Anwendungsordner:  C:\\Schule\\",
      "Parameter:  /cache -x",
      "Startbild:  C:\\Schule\\Startbild von Tavelin.jpg",
      "INI-Datei:  C:\\Schule\\Tavelin Zelvat.ini",
      "Version:  2026.12.1.0",
      "",
      "--- Aktuelles Programm, das nun gestartet wird ---",
      "Programm:  C:\\Schule\\Zelvatversion_C\\Tavelin_Zelvat.exe",
      "Parameter:  \"-x\" /HWND:7 /WMSG:49152",
      "Version:  2011.2.3.4",
      "",
      "--- Lokaler Cache ---",
      "Status:  Cache aktiviert  (Über Programmparameter '/cache' eingeschaltet.)",
      "Ordner:  C:\\Lokal\\Tavelin Zelvat Cache\\",
      "",
      "--- Programmversion A ---",
      "Programm:  C:\\Schule\\Zelvatversion_A\\Tavelin_Zelvat.exe",
      "Version:  10.1.0.0",
      "Nummer:  10,001",
      "Hinweis:  Programmversion wird ignoriert, da Textdatei "
      "'C:\\Schule\\Zelvatversion_A\\Ignorieren.txt' vorhanden ist. ",
      "",
      "--- Programmversion B ---",
      "Programm:  nicht installiert",
      "Unterordner:  Zelvatversion_B",
      "",
      "--- Programmversion C ---",
      "Programm:  C:\\Schule\\Zelvatversion_C\\Tavelin_Zelvat.exe",
      "Version:  2011.2.3.4",
      "Nummer:  2011,002003",
      "",
      "--- Programmversion Einfach ---",
      "Programm:  nicht installiert",
      "Unterordner:  (Hauptordner wie Tavelin Zelvat)",
      "",
      "--- Programmversion Tavelin Zelvat ---",
      "Programm:  C:\\Schule\\Anwendung\\Zelvatversion\\Tavelin_Zelvat.exe",
      "Version:  ",
      "Nummer:  0",
      "",
      "--- Programmversion Tavelin ZJ ---",
      "Programm:  nicht installiert",
      "Unterordner:  Anwendung\\Programmversion_ZJ",
      "",
      "",
  });
  // With the cache on, asking for the folder creates it.
  EXPECT_TRUE(IsFolder("Lokal/Tavelin Zelvat Cache"));
}

TEST_F(ReportTest, InfosBeforeAnythingWasStartedWithoutSettingsFile) {
  FixedLocale locale('.');
  inst_.AddProgram("Tavelin_Zelvat.exe", "10.1.0.0");  // slot 0, a real program
  inst_.AddProgram("Anwendung\\Programmversion_ZJ\\Tavelin_ZJ.exe", "5.20.0.0");

  const Lines lines = InfosReportLines();
  // The 16 lines and 15 lines compared below leave out twelve in the middle, at index 16 to 27,
  // where the versions A, B and C would stand. The exact size also keeps the iterators in range.
  ASSERT_EQ(lines.size(), 43u);
  ExpectLines(Lines(lines.begin(), lines.begin() + 16), {
      "--- Startanwendung ---",
      "Anwendungsordner:  C:\\Schule\\",
      "Parameter:  ",
      "Startbild:  ",
      "INI-Datei:  ",
      "Version:  ",
      "",
      "--- Aktuelles Programm, das nun gestartet wird ---",
      "Programm:  ",
      "Parameter:  ",
      "-> Tavelin_Zelvat.exe nicht gefunden!",
      "",
      "--- Lokaler Cache (deaktiviert) ---",
      "Status:  Cache deaktiviert  (Programm ist bereits auf lokalem C-Laufwerk installiert.)",
      "Ordner:  C:\\home\\.local\\share\\Harvelt\\Tavelin Zelvat Cache\\",
      "",
  });
  ExpectLines(Lines(lines.begin() + 28, lines.end()), {
      "--- Programmversion Einfach ---",
      "Programm:  C:\\Schule\\Tavelin_Zelvat.exe",
      "Version:  10.1.0.0",
      "Nummer:  10.001",
      "",
      "--- Programmversion Tavelin Zelvat ---",
      "Programm:  nicht installiert",
      "Unterordner:  Anwendung\\Zelvatversion",
      "",
      "--- Programmversion Tavelin ZJ ---",
      "Programm:  C:\\Schule\\Anwendung\\Programmversion_ZJ\\Tavelin_ZJ.exe",
      "Version:  5.20.0.0",
      "Nummer:  5.02",
      "",
      "",
  });
  // The cache is off: its folder is named but not made.
  EXPECT_FALSE(IsFolder("home/.local/share/Harvelt/Tavelin Zelvat Cache"));
}

TEST_F(ReportTest, CacheOffLeavesTheSetFolderUncreated) {
  inst_.AddFile("Tavelin.ini", "[path]\r\nlocalcache=C:\\Lokal\r\n");
  const Lines lines = InfosReportLines();
  ASSERT_GE(lines.size(), 15u);
  // Index 12 follows the seven lines of the launcher's block and the five of the started program's
  // block, each counted with its closing empty line.
  EXPECT_EQ(lines[12], "--- Lokaler Cache (deaktiviert) ---");
  // With a localcache entry whose folder does not exist and the cache off, the line stays empty.
  // Without such an entry the default folder is named even though it is missing.
  EXPECT_EQ(lines[14], "Ordner:  ");
  EXPECT_FALSE(IsFolder("Lokal"));
}

TEST_F(ReportTest, TroubleshootingWithTheLaunchersOwnSettingsFile) {
  inst_.AddProgram("Tavelin Zelvat", "2026.12.1.0", "Startanwendung");
  inst_.AddFile("Tavelin Zelvat.ini", "[application]\r\nversion=2026.3\r\n");
  // Both settings blocks name the same file here, because the search path also ends at the
  // launcher's own .ini file.
  ExpectLines(TroubleshootingReportLines(), {
      "--- Ordner suchen (DirectoryExists) ---",
      "Exe: C:\\Schule\\:  true",
      "Main: C:\\Schule\\:  true",
      "AppData: C:\\home\\.local\\share:  true",
      "Temp: C:\\tmp\\:  true",
      "Current: C:\\Schule:  true",
      "",
      "--- Dateien suchen (FileExists) ---",
      "C:\\Schule\\Tavelin Zelvat:  true",
      "C:\\Schule\\Tavelin Zelvat.ini:  true",
      "C:\\Schule\\Tavelin Zelvat.txt:  false",
      "",
      "--- INI-Datei auslesen ---",
      "INI-Datei (fix im Anwendungsordner):  C:\\Schule\\Tavelin Zelvat.ini",
      "Versionsangabe aus (application>version):  2026.3",
      "",
      "INI-Datei (über Suchpfad):  C:\\Schule\\Tavelin Zelvat.ini",
      "Versionsangabe aus (application>version):  2026.3",
  });
}

TEST_F(ReportTest, TroubleshootingWithMissingFoldersAndSettings) {
  // Replaces the fixture's value for this test. Neither this folder nor the temporary one below is
  // ever created, so the report must name both and answer false.
  ScopedEnv dataHome("XDG_DATA_HOME", inst_.root().host("nirgends").c_str());
  ScopedEnv tmp("TMPDIR", inst_.root().host("weg").c_str());
  inst_.AddFile("Tavelin Zelvat.txt");
  const Lines lines = TroubleshootingReportLines();
  // The report keeps its 18 lines even when folders and files are missing, which is what makes the
  // fixed indices below valid.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[3], "AppData: C:\\nirgends:  false");
  EXPECT_EQ(lines[4], "Temp: C:\\weg\\:  false");
  EXPECT_EQ(lines[8], "C:\\Schule\\Tavelin Zelvat:  false");
  EXPECT_EQ(lines[10], "C:\\Schule\\Tavelin Zelvat.txt:  true");

  // No settings file at all: the search gives nothing, and the empty name
  // reads the launcher's own (missing) ".ini" file once more.
  ExpectLines(Lines(lines.end() - 4, lines.end()), {
      "Versionsangabe aus (application>version):  (nicht auslesbar)",
      "",
      "INI-Datei (über Suchpfad):  ",
      "Versionsangabe aus (application>version):  (nicht auslesbar)",
  });
}

TEST_F(ReportTest, TroubleshootingWithASettingsFileWithoutVersion) {
  // The version key stands in the wrong section on purpose. The search finds this file, yet the
  // report must call the version unreadable and not take the 1 from [version].
  inst_.AddFile("Anwendung\\Tavelin.ini", "[application]\r\nenv=4\r\n[version]\r\nversion=1\r\n");
  const Lines lines = TroubleshootingReportLines();
  ASSERT_EQ(lines.size(), 18u);
  ExpectLines(Lines(lines.end() - 5, lines.end()), {
      "INI-Datei (fix im Anwendungsordner):  C:\\Schule\\Tavelin Zelvat.ini",
      "Versionsangabe aus (application>version):  (nicht auslesbar)",
      "",
      "INI-Datei (über Suchpfad):  C:\\Schule\\Anwendung\\Tavelin.ini",
      "Versionsangabe aus (application>version):  (nicht auslesbar)",
  });
}

}  // namespace
