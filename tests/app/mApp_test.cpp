/*
 * Checks how the launcher reads its command line, finds and chooses a program, reads version texts
 * and locates its settings file and start image. The functions under test take no installation as
 * an argument, so a test first builds an Installation, which lays out a folder seen as C:\Schule
 * and supplies the launcher's name and parameters. Files are then added or replaced between calls,
 * and the next call has to reflect the new state on disk. Expected paths come from inst.Win in
 * drive-letter form, while inst.Host gives the path that std::filesystem needs for links and
 * removals.
 */
#include "app/mApp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system.h"
#include "testing/Installation.h"

namespace {

using testing_support::Installation;

// --- Command line -----------------------------------------------------------

TEST(GetParameters, FiltersLauncherSwitchesOnly) {
  Installation inst({"/NoCache", "Mein Ordner", "/x"});
  // With true, /NoCache is dropped although it is in mixed case, and the unknown /x stays.
  // Arguments are joined by one blank, and "Mein Ordner" gets no quotes, so its blank can no
  // longer be told from a separator.
  EXPECT_EQ(GetParameters(true), "Mein Ordner /x");
  EXPECT_EQ(GetParameters(false), "/NoCache Mein Ordner /x");
}

// One row: args goes to the launcher, filtered is what GetParameters(true) must give, and found is
// the answer of HasSwitch(sw) for the same arguments.
struct ParamCase {
  std::vector<std::string> args;
  const char* filtered;
  const char* sw;  // a parameter for the switch test
  bool found;
};

class ParameterTable : public testing::TestWithParam<ParamCase> {};

TEST_P(ParameterTable, FilterAndSwitchTest) {
  const ParamCase& c = GetParam();
  // Built here and not in the fixture because it needs the row's arguments; both calls below read
  // them from it.
  Installation inst(c.args);
  EXPECT_EQ(GetParameters(true), c.filtered);
  // The switch test looks at the unfiltered arguments: for " /cache " the filter leaves nothing,
  // yet the switch is found.
  EXPECT_EQ(HasSwitch(c.sw), c.found) << c.sw;
}

// The filter judges whole arguments, the switch test looks for words between blanks. So the single
// argument "a /cache b" survives the filter but still counts as containing /cache, while /cachex
// matches neither. The filter also trims tabs, which is why "\t/Break\t" is dropped there and yet
// not found as a switch. /updatecache passes the filter and remains visible to both.
INSTANTIATE_TEST_SUITE_P(Cases, ParameterTable, testing::Values(
    ParamCase{{}, "", "/cache", false},
    ParamCase{{" /cache "}, "", "/cache", true},           // trimmed before the filter
    ParamCase{{"a /cache b"}, "a /cache b", "/cache", true},  // not a switch, but a word
    ParamCase{{"/CACHE"}, "", "/cache", true},
    ParamCase{{"/cachex"}, "/cachex", "/cache", false},
    ParamCase{{"/updatecache"}, "/updatecache", "/updatecache", true},
    ParamCase{{"/startlog", "/break", "x"}, "x", "/break", true},
    ParamCase{{"", "\t/Break\t"}, "", "/break", false},    // a tab is no blank for the switch test
    ParamCase{{"Grüße", "\"q\""}, "Grüße \"q\"", "/x", false}));

TEST(GetAppFolder, IsTheLauncherFolderWithBackslash) {
  Installation inst;
  EXPECT_EQ(GetAppFolder(), "C:\\Schule\\");
}

// --- Program slots ----------------------------------------------------------

TEST(GetProgramPath, SlotsAndTheirExecutables) {
  Installation inst;
  inst.AddProgram("Zelvatversion_A\\Tavelin_Zelvat.exe", "2011.1.0.0");
  inst.AddFolder("Anwendung\\Programmversion_ZJ");  // folder without executable
  inst.AddProgram("Anwendung\\Zelvatversion (deaktiviert)\\Tavelin_Zelvat.exe", "2011.1.0.0");
  // A plain file with the slot folder's name must not be mistaken for the folder.
  inst.AddFile("Zelvatversion_B", "a file, not a folder");
  inst.AddFolder("Zelvatversion_C\\Tavelin_Zelvat.exe");  // executable is a folder

  EXPECT_EQ(GetProgramPath(kSlotVersionA), inst.Win("Zelvatversion_A\\Tavelin_Zelvat.exe"));
  EXPECT_EQ(GetProgramPath(kSlotVersionB), "");
  EXPECT_EQ(GetProgramPath(kSlotVersionC), "");
  EXPECT_EQ(GetProgramPath(kSlotZj), "");
  // The deactivated program added above does not fill this slot.
  EXPECT_EQ(GetProgramPath(kSlotZelvat), "");
  // A deactivated program can still be looked up by its slot; it is the choice in
  // GetCurrentProgramPath that leaves it out.
  EXPECT_EQ(GetProgramPath(kSlotZelvatOff),
            inst.Win("Anwendung\\Zelvatversion (deaktiviert)\\Tavelin_Zelvat.exe"));
  // The name follows from the slot alone: nothing was created for this one.
  EXPECT_EQ(GetProgramExeName(kSlotZjOff), "Tavelin_ZJ.exe");
  EXPECT_EQ(GetProgramExeName(kSlotZelvatFolder), "Tavelin_Zelvat.exe");
  EXPECT_TRUE(IsZelvatEdition());
}

// Covers the slot beside the launcher, where the program and the launcher may bear the same file
// name. Each block has its own Installation, so that no file is left over from the block before.
TEST(GetProgramPath, SlotZeroPassesOverTheLauncherAndItsCopies) {
  {
    // The launcher itself carries the program's name.
    Installation inst({}, "Tavelin_Zelvat.exe");
    inst.AddProgram("Tavelin_Zelvat.exe", "2026.1.0.0", "Startanwendung");
    EXPECT_EQ(GetProgramPath(kSlotSimple), "");
  }
  {
    // A copy of the launcher beside a launcher of another name.
    Installation inst;
    // The internal name is compared without regard to case.
    inst.AddProgram("Tavelin_Zelvat.exe", "2026.1.0.0", "STARTANWENDUNG");
    EXPECT_EQ(GetProgramPath(kSlotSimple), "");
  }
  {
    // A real program, and one without any version resource.
    Installation inst;
    inst.AddProgram("Tavelin_Zelvat.exe", "2012.1.0.0", "Tavelin");
    EXPECT_EQ(GetProgramPath(kSlotSimple), inst.Win("Tavelin_Zelvat.exe"));
    // Replaces the program above with one without version data. A missing internal name does not
    // make a file a launcher, so it is still accepted.
    inst.AddProgram("Tavelin_Zelvat.exe", "");
    EXPECT_EQ(GetProgramPath(kSlotSimple), inst.Win("Tavelin_Zelvat.exe"));
  }
}

// The launcher's own file under the program's name, through a link, is not
// the program, even without the launcher's internal name.
TEST(GetProgramPath, SlotZeroPassesOverLinksToTheLauncher) {
  Installation inst;
  // This is the running launcher's own file. It gets the internal name of a real program, so that
  // only the identity of the file can rule out the links below.
  inst.AddProgram("Tavelin Zelvat", "2026.1.0.0", "Tavelin");
  std::filesystem::create_symlink(inst.Host("Tavelin Zelvat"), inst.Host("Tavelin_Zelvat.exe"));
  EXPECT_EQ(GetProgramPath(kSlotSimple), "");
  // The old link has to go first, since create_hard_link fails on an existing name.
  std::filesystem::remove(inst.Host("Tavelin_Zelvat.exe"));
  // A hard link has no target path to resolve, so comparing resolved paths would not recognise it;
  // both names must be seen to lead to the same file.
  std::filesystem::create_hard_link(inst.Host("Tavelin Zelvat"), inst.Host("Tavelin_Zelvat.exe"));
  EXPECT_EQ(GetProgramPath(kSlotSimple), "");
  // A copy is another file: only its internal name could tell.
  std::filesystem::remove(inst.Host("Tavelin_Zelvat.exe"));
  std::filesystem::copy_file(inst.Host("Tavelin Zelvat"), inst.Host("Tavelin_Zelvat.exe"));
  EXPECT_EQ(GetProgramPath(kSlotSimple), inst.Win("Tavelin_Zelvat.exe"));
}

TEST(GetProgramPath, ALinkThatLeadsNowhereIsNoProgram) {
  Installation inst;
  const std::string real = inst.AddProgram("Anwendung\\Zelvatversion\\Tavelin_Zelvat.exe", "");
  // The target is never created, so the name exists in the folder but leads to no file.
  std::filesystem::create_symlink(inst.Host("fehlt.exe"), inst.Host("Tavelin_Zelvat.exe"));
  EXPECT_EQ(GetProgramPath(kSlotSimple), "");
  // With no lettered version present and slot zero empty, the choice moves on to the program in
  // Anwendung.
  EXPECT_EQ(GetCurrentProgramPath(), real);
  // A link that leads to a program is the program.
  std::filesystem::remove(inst.Host("Tavelin_Zelvat.exe"));
  std::filesystem::create_symlink(inst.Host("Anwendung/Zelvatversion/Tavelin_Zelvat.exe"),
                                  inst.Host("Tavelin_Zelvat.exe"));
  // Slot zero now comes first, and the result is the path of the link, not that of its target.
  EXPECT_EQ(GetCurrentProgramPath(), inst.Win("Tavelin_Zelvat.exe"));
}

// --- Versions ---------------------------------------------------------------

TEST(GetProgramVersionText, YearExpansion) {
  struct Case { const char* fileVersion; const char* text; };
  const Case cases[] = {
      {"10.1.0.0", "2010.1.0"},   {"2012.3.1.7", "2012.3.1"}, {"1999.1.0.0", "3999.1.0"},
      {"0.9.1.2", "0.9.1.2"},     {"65535.0.0.1", "65535.0.0"}, {"", ""},
  };
  Installation inst;
  for (const Case& c : cases) {
    // The same path is overwritten in every round, so a version text remembered by path would show
    // up as a failure in the next row.
    const std::string exe = inst.AddProgram("p\\Tavelin_Zelvat.exe", c.fileVersion);
    EXPECT_EQ(GetProgramVersionText(exe), c.text) << c.fileVersion;
  }
  EXPECT_EQ(GetProgramVersionText(inst.Win("fehlt.exe")), "");
}

// An empty reason means that the program may be used. An empty path and a path without a file give
// the same text.
TEST(GetProgramIgnoreReason, MarkerAndMissingProgram) {
  Installation inst;
  const std::string exe = inst.AddProgram("Zelvatversion_A\\Tavelin_Zelvat.exe", "2011.1.0.0");
  EXPECT_EQ(GetProgramIgnoreReason(exe), "");
  EXPECT_EQ(GetProgramIgnoreReason(""), "Programm nicht vorhanden.");
  EXPECT_EQ(GetProgramIgnoreReason(inst.Win("x\\Tavelin_Zelvat.exe")), "Programm nicht vorhanden.");
  inst.AddFile("Zelvatversion_A\\Ignorieren.txt");
  // The text names the marker by its full path and ends with a blank after the full stop, which
  // belongs to the expected value.
  EXPECT_EQ(GetProgramIgnoreReason(exe),
            "Programmversion wird ignoriert, da Textdatei 'C:\\Schule\\Zelvatversion_A\\"
            "Ignorieren.txt' vorhanden ist. ");
}

// One row: the version of A, B and C ("-" absent, "ign:" prefix with an
// ignore marker, "none" without version resource), the single-program slots
// present, and the slot whose program is expected.
struct ChoiceCase {
  const char* name;
  const char* a;
  const char* b;
  const char* c;
  // Each of these slots receives version 2010.1.0.0, so the order of the slots decides between
  // them, not their versions.
  std::vector<int> singles;
  int expected;  // -1: none
};

class ProgramChoice : public testing::TestWithParam<ChoiceCase> {};

// Builds the row's installation on disk and compares the chosen path. The expected path is put
// together from the slot's folder and executable name, so a row only has to name a slot.
TEST_P(ProgramChoice, PicksTheNewestUsableVersion) {
  const ChoiceCase& c = GetParam();
  Installation inst;
  const char* versions[] = {c.a, c.b, c.c};
  for (int i = 0; i < 3; ++i) {
    std::string v = versions[i];
    if (v == "-") continue;
    // Relies on the slots of A, B and C being consecutive numbers, and on the folder name ending
    // in a backslash.
    const std::string folder = GetSlotFolderName(kSlotVersionA + i);
    if (v.rfind("ign:", 0) == 0) {
      // The marker is added beside the program, not in its place, so the version is present but
      // ignored.
      inst.AddFile(folder + "Ignorieren.txt");
      v = v.substr(4);
    }
    inst.AddProgram(folder + "Tavelin_Zelvat.exe", v == "none" ? "" : v);
  }
  for (int slot : c.singles)
    inst.AddProgram(GetSlotFolderName(slot) + GetProgramExeName(slot), "2010.1.0.0");

  // The slot functions are called only for a real slot, never with -1.
  const std::string expected =
      c.expected < 0 ? "" : inst.Win(GetSlotFolderName(c.expected) + GetProgramExeName(c.expected));
  EXPECT_EQ(GetCurrentProgramPath(), expected);
}

// Versions compare as numbers up to the third part: 2011.1.10 beats 2011.1.9, which a text
// comparison would reverse, and 2011.1.0.9 ties with 2011.1.0.1, so the earlier letter stays. The
// year is expanded first: 10.5 counts as 2010.5 and loses to 2011.1. Only when no lettered version
// is usable do the single slots follow, in the order kSlotSimple, kSlotZelvat, kSlotZelvatFolder,
// kSlotZj. NoVersionTakesNoPart shows that even an older lettered version goes before slot zero.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramChoice, testing::Values(
    ChoiceCase{"TieKeepsEarlierLetter", "2011.2.0.0", "2011.2.0.0", "-", {}, kSlotVersionA},
    ChoiceCase{"TieOfAAndCKeepsA", "2011.2.0.0", "2010.9.0.0", "2011.2.0.0", {}, kSlotVersionA},
    ChoiceCase{"TieOfBAndCKeepsB", "2010.9.0.0", "2011.2.0.0", "2011.2.0.0", {}, kSlotVersionB},
    ChoiceCase{"IgnoredAGivesB", "ign:2012.1.0.0", "2010.5.0.0", "-", {}, kSlotVersionB},
    ChoiceCase{"CBeatsAWithBAbsent", "2011.1.0.0", "-", "2011.3.0.0", {}, kSlotVersionC},
    ChoiceCase{"ReleaseCounts", "2011.1.2.0", "2011.1.10.0", "2011.1.9.9", {}, kSlotVersionB},
    ChoiceCase{"BuildDoesNotCount", "2011.1.0.9", "2011.1.0.1", "-", {}, kSlotVersionA},
    ChoiceCase{"YearExpansionOrders", "10.5.0.0", "2011.1.0.0", "-", {}, kSlotVersionB},
    ChoiceCase{"NoVersionTakesNoPart", "none", "2010.1.0.0", "-", {kSlotSimple}, kSlotVersionB},
    ChoiceCase{"AllIgnoredFallsToSlotZero", "ign:1.0.0.0", "ign:2.0.0.0", "ign:3.0.0.0",
               {kSlotSimple, kSlotZelvat, kSlotZelvatFolder, kSlotZj}, kSlotSimple},
    ChoiceCase{"FallBackTen", "-", "-", "-", {kSlotZelvat, kSlotZelvatFolder, kSlotZj}, kSlotZelvat},
    ChoiceCase{"FallBackTwelve", "none", "-", "-", {kSlotZelvatFolder, kSlotZj}, kSlotZelvatFolder},
    ChoiceCase{"FallBackTwenty", "-", "-", "-", {kSlotZj}, kSlotZj},
    ChoiceCase{"DeactivatedNeverStarted", "-", "-", "-", {kSlotZelvatOff, kSlotZjOff}, -1},
    ChoiceCase{"Nothing", "-", "-", "-", {}, -1}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST(GetCurrentProgramPath, IgnoredALosesEvenWhenNewer) {
  // An ignored A is still the starting point of the choice, but any other
  // version with a positive number wins over it.
  Installation inst;
  inst.AddFile("Zelvatversion_A\\Ignorieren.txt");
  inst.AddProgram("Zelvatversion_A\\Tavelin_Zelvat.exe", "2020.1.0.0");
  inst.AddProgram("Zelvatversion_C\\Tavelin_Zelvat.exe", "2001.1.0.0");
  EXPECT_EQ(GetCurrentProgramPath(), inst.Win("Zelvatversion_C\\Tavelin_Zelvat.exe"));
}

// --- Version files and start image -----------------------------------------

TEST(GetVersionFilePath, PrefersTvVersion) {
  Installation inst;
  const std::string exe = inst.AddProgram("Zelvatversion_A\\Tavelin_Zelvat.exe", "2011.1.0.0");
  EXPECT_EQ(GetVersionFilePath(exe), "");
  EXPECT_EQ(GetVersionFilePath(""), "");
  inst.AddFile("Zelvatversion_A\\tv_zelvat_version.txt");
  EXPECT_EQ(GetVersionFilePath(exe), inst.Win("Zelvatversion_A\\tv_zelvat_version.txt"));
  // Both version files exist from here on, so the result shows precedence and not mere presence.
  inst.AddFile("Zelvatversion_A\\tv_version.txt");
  EXPECT_EQ(GetVersionFilePath(exe), inst.Win("Zelvatversion_A\\tv_version.txt"));
}

// --- Settings file ------------------------------------------------------------

namespace settings {

// Files are added from the weakest place to the strongest, so each new one must displace the one
// before. Section and key names match in any case, as [Application] with ENV shows.
TEST(GetSettingsFilePath, SearchOrderBesideTheLauncher) {
  Installation inst;
  EXPECT_EQ(GetSettingsFilePath(), "");
  // No settings file: every value is empty, whatever the default.
  EXPECT_EQ(ReadSetting("application", "localcache", "0"), "");

  inst.AddFile("Anwendung\\Tavelin.ini", "[application]\r\nenv=3\r\n");
  EXPECT_EQ(GetSettingsFilePath(), inst.Win("Anwendung\\Tavelin.ini"));
  inst.AddFile("Tavelin.ini", "[Application]\r\nENV=4\r\n");
  EXPECT_EQ(GetSettingsFilePath(), inst.Win("Tavelin.ini"));
  EXPECT_EQ(ReadSetting("application", "env", ""), "4");
  EXPECT_EQ(ReadSetting("application", "LocalCache", "0"), "0");  // key missing: the default
  inst.AddFile("Tavelin Zelvat.ini", "[path]\r\nlocalcache=D:\\Temp\r\n");
  EXPECT_EQ(GetSettingsFilePath(), inst.Win("Tavelin Zelvat.ini"));
  EXPECT_EQ(ReadSetting("PATH", "localcache", ""), "D:\\Temp");
  // Settings files are not merged: Tavelin.ini still holds env=4, but only the file that was found
  // first is read.
  EXPECT_EQ(ReadSetting("application", "env", ""), "");  // no section: the default
}

// The extension of the launcher's file name is replaced by .ini: Kopie.bin looks for Kopie.ini and
// no longer accepts Tavelin Zelvat.ini.
TEST(GetSettingsFilePath, FollowsTheLaunchersOwnName) {
  Installation inst({}, "Kopie.bin");
  inst.AddFile("Tavelin Zelvat.ini", "[application]\r\nenv=4\r\n");
  EXPECT_EQ(GetSettingsFilePath(), "");
  inst.AddFile("Kopie.ini", "[application]\r\nenv=4\r\n");
  EXPECT_EQ(GetSettingsFilePath(), inst.Win("Kopie.ini"));
}

// A folder of the right name must not end the search; the next place is tried.
TEST(GetSettingsFilePath, SettingsFileThatIsAFolderIsPassedOver) {
  Installation inst;
  inst.AddFolder("Tavelin.ini");
  inst.AddFile("Anwendung\\Tavelin.ini", "[application]\r\nenv=4\r\n");
  EXPECT_EQ(GetSettingsFilePath(), inst.Win("Anwendung\\Tavelin.ini"));
}

// The user's and the machine's folders inside the installation's drive.
struct UserFolders {
  // Needs an Installation that outlives it, so declare it after that one. The folders lie below
  // the installation's root so that they can be expressed as paths on drive C.
  explicit UserFolders(const Installation& inst)
      : home("HOME", inst.root().host("home").c_str()),
        config("XDG_CONFIG_HOME", nullptr),
        // The session's data folders name a folder with settings of their
        // own: the machine's folders must not follow them.
        data("XDG_DATA_DIRS", inst.root().host("share").c_str()) {
    platform::SetMachineRootForTesting(inst.root().host("maschine"));
  }
  // The machine root is set by a plain call and would outlast this object, leading later tests to
  // this installation's folders.
  ~UserFolders() { platform::SetMachineRootForTesting(""); }
  testing_support::ScopedEnv home, config, data;
};

// Again from weakest to strongest: the machine's Tavelin folder, its Tavelin Zelvat folder, the
// user's documents, then the places beside the launcher.
TEST(GetSettingsFilePath, UserAndMachineFolders) {
  Installation inst;
  UserFolders folders(inst);
  const testing_support::TempDir& root = inst.root();
  root.Write("share/Tavelin Zelvat/Tavelin.ini", "");
  root.Write("share/Tavelin/Tavelin.ini", "");
  // The files below share are decoys: finding one would mean that the search follows
  // XDG_DATA_DIRS.
  EXPECT_EQ(GetSettingsFilePath(), "");
  root.Write("maschine/var/lib/Tavelin/Tavelin.ini", "");
  EXPECT_EQ(GetSettingsFilePath(), "C:\\maschine\\var\\lib\\Tavelin\\Tavelin.ini");
  root.Write("maschine/var/lib/Tavelin Zelvat/Tavelin.ini", "");
  EXPECT_EQ(GetSettingsFilePath(), "C:\\maschine\\var\\lib\\Tavelin Zelvat\\Tavelin.ini");
  root.Write("home/Documents/Tavelin/Einstellungen/Tavelin.ini", "");
  EXPECT_EQ(GetSettingsFilePath(), "C:\\home\\Documents\\Tavelin\\Einstellungen\\Tavelin.ini");
  // Even the last of the places beside the launcher wins over the user's and the machine's
  // folders.
  inst.AddFile("Anwendung\\Tavelin.ini");
  EXPECT_EQ(GetSettingsFilePath(), inst.Win("Anwendung\\Tavelin.ini"));
}

TEST(GetStartImagePath, PicturesFolderFirst) {
  Installation inst;
  UserFolders folders(inst);
  EXPECT_EQ(GetStartImagePath(), "");
  inst.AddFile("Startbild von Tavelin.jpg");
  EXPECT_EQ(GetStartImagePath(), inst.Win("Startbild von Tavelin.jpg"));
  // The picture in the launcher's folder is still there, so this shows that the user's own picture
  // takes precedence.
  inst.root().Write("home/Pictures/Startbild von Tavelin.jpg", "");
  EXPECT_EQ(GetStartImagePath(), "C:\\home\\Pictures\\Startbild von Tavelin.jpg");
}

TEST(GetStartImagePath, WithoutPicturesFolderOnlyTheAppFolder) {
  Installation inst;
  // UserFolders is not used here because it would point HOME into the installation; a home that
  // does not exist must lead to the launcher's folder, not to an error.
  testing_support::ScopedEnv home("HOME", "/nonexistent-home");
  testing_support::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  inst.AddFile("Startbild von Tavelin.jpg");
  EXPECT_EQ(GetStartImagePath(), inst.Win("Startbild von Tavelin.jpg"));
}

}  // namespace settings

}  // namespace
