/*
 * Checks the rules that decide whether the program runs from a local cache folder, where that
 * folder lies, and what the lock and information files in it contain. The fixture maps Windows
 * drives onto a temporary folder and fixes launcher, environment and clock, so expected paths and
 * file texts can be written out literally. A test writes a settings file or sets up folders, calls
 * the function under test with Windows paths, and then inspects the result through host paths.
 * Launcher identity, environment and working directory are process-wide, so the fixture sets them
 * up for one test and its destructor resets launcher and working directory.
 */
#include "app/mCache.h"

#include <gtest/gtest.h>

#include <ostream>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/pathmap.h"
#include "platform/self.h"
#include "testing/FaultyFileSystem.h"
#include "testing/FixedLocale.h"
#include "testing/TempDir.h"

namespace {

using testing_support::FixedLocale;
using testing_support::ReadWholeFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Drives C: and D: on a temporary folder, the launcher at
// D:\Schule\Tavelin Zelvat, its settings file beside it, and the user's
// folders inside the temporary folder too.
class CacheTest : public ::testing::Test {
 protected:
  // The body runs after the members below are built, so the drive mapping is already in force. It
  // writes no settings file, and a test that doesn't call WriteSettings therefore sees the case
  // without one.
  CacheTest() {
    root_.MakeDir("c");
    root_.MakeDir("d/Schule");
    root_.MakeDir("home/.local/share");
    SetLauncher("D:\\Schule\\Tavelin Zelvat", {});
  }
  // The launcher is process-wide state and would otherwise carry over into the next test. This
  // body runs before the members are destroyed, so the process has left the temporary folder by
  // the time root_ goes. The error_code overload keeps a failed change of folder from throwing out
  // of a destructor.
  ~CacheTest() override {
    platform::SetSelfForTesting("", {});
    std::error_code ignored;
    std::filesystem::current_path(cwd_, ignored);
  }

  void SetLauncher(const std::string& exePath, const std::vector<std::string>& args) {
    platform::SetSelfForTesting(exePath, args);
  }
  // The loops below call this again with a new base folder in each round and expect the new folder
  // at once, so GetCacheFolder has to read the settings afresh on each call.
  void WriteSettings(const std::string& content) {
    root_.Write("d/Schule/Tavelin Zelvat.ini", content);
  }
  std::string Host(const std::string& relative) const { return root_.host(relative); }
  // Takes a host path relative to root_, not a Windows path. A missing path gives false, which is
  // how tests show that a folder was not created.
  bool IsFolder(const std::string& relative) const {
    return std::filesystem::is_directory(root_.host(relative));
  }

  // Must stay the first member: the environment values below are built from its host paths, and
  // members are initialized in declaration order and destroyed in reverse.
  TempDir root_;
  std::filesystem::path cwd_ = std::filesystem::current_path();
  // Z: covers the whole host file system, so folders outside c and d, such as home or a second
  // TempDir, still have a Windows path that ToWindowsPath can return.
  ScopedEnv drives_{"TAVELIN_DRIVES",
                    ("C:=" + root_.host("c") + ";D:=" + root_.host("d") + ";Z:=/").c_str()};
  ScopedEnv home_{"HOME", root_.host("home").c_str()};
  ScopedEnv dataHome_{"XDG_DATA_HOME", root_.host("home/.local/share").c_str()};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", root_.host("home/.config").c_str()};
  ScopedEnv dataDirs_{"XDG_DATA_DIRS", root_.host("shared").c_str()};
  // Holds the clock as well. Until a test calls SetNow, the time is 14.03.2026 09:26:53, which the
  // expected file texts rely on.
  FixedLocale locale_;
};

// One row of the mode table. The name also becomes part of the test name, so it must be unique and
// made of letters and digits.
struct ModeCase {
  const char* name;
  const char* exePath;
  std::vector<std::string> args;
  const char* settings;  // nullptr: no settings file
  int mode;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class CacheModeTest : public CacheTest, public ::testing::WithParamInterface<ModeCase> {};

// Each row gets a fresh fixture, so no settings file is left from the row before.
TEST_P(CacheModeTest, FirstMatchWins) {
  const ModeCase& c = GetParam();
  SetLauncher(c.exePath, c.args);
  if (c.settings) WriteSettings(c.settings);
  // The settings file lies beside the launcher on D: only.
  EXPECT_EQ(GetCacheMode(), c.mode);
}

// Both keys matter: with env=3 the same localcache=1 gives -4 instead of 1. This key in
// [application] is a switch, while the one in [path] names a folder.
const char* const kServerCacheOn = "[application]\nenv=4\nlocalcache=1\n";
const char* const kLauncherD = "D:\\Schule\\Tavelin Zelvat";
const char* const kLauncherC = "C:\\Schule\\Tavelin Zelvat";

// The rows with two competing conditions fix the order of the checks: /cache, then an installation
// on C:, then /nocache, then the settings. For example, a launcher on C: with /nocache gives -3,
// not -2. Switches, section and key names ignore case, but the value must be exactly 1: both yes
// and 01 give 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CacheModeTest,
    ::testing::Values(
        ModeCase{"SwitchInCapitals", kLauncherD, {"-x", "/CACHE"}, nullptr, 2},
        ModeCase{"LongerSwitchDoesNotCount", kLauncherD, {"/cachex"}, kServerCacheOn, 1},
        ModeCase{"CacheBeatsDriveC", kLauncherC, {"/cache"}, nullptr, 2},
        ModeCase{"CacheBeatsNoCache", kLauncherD, {"/nocache", "/cache"}, nullptr, 2},
        ModeCase{"DriveCBeatsNoCache", kLauncherC, {"/nocache"}, nullptr, -3},
        ModeCase{"DriveCLowerCase", "c:\\x\\Tavelin Zelvat", {}, nullptr, -3},
        ModeCase{"NoCacheElsewhere", kLauncherD, {"/NoCache"}, kServerCacheOn, -2},
        ModeCase{"NoSettingsFile", kLauncherD, {}, nullptr, -4},
        ModeCase{"NoApplicationSection", kLauncherD, {}, "[path]\nlocalcache=D:\\x\n", -4},
        ModeCase{"NotAServer", kLauncherD, {}, "[application]\nenv=3\nlocalcache=1\n", -4},
        ModeCase{"ServerWithoutKey", kLauncherD, {}, "[application]\nenv=4\n", 0},
        ModeCase{"ServerCacheOn", kLauncherD, {}, kServerCacheOn, 1},
        ModeCase{"KeysInOtherCase", kLauncherD, {}, "[Application]\nENV=4\nLocalCache=1\n", 1},
        ModeCase{"Yes", kLauncherD, {}, "[application]\nenv=4\nlocalcache=yes\n", 0},
        ModeCase{"LeadingZero", kLauncherD, {}, "[application]\nenv=4\nlocalcache=01\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CacheModeText, EveryModeHasItsText) {
  const std::string settingHint =
      "(Cache kann in Tavelin über 'Einstellungen>Programm>System>Lokaler Cache' "
      "de/aktiviert werden.)";
  EXPECT_EQ(GetCacheModeText(2),
            "Cache aktiviert  (Über Programmparameter '/cache' eingeschaltet.)");
  EXPECT_EQ(GetCacheModeText(1), "Cache aktiviert  " + settingHint);
  EXPECT_EQ(GetCacheModeText(0), "Cache deaktiviert  " + settingHint);
  // A positive mode without a text of its own, here 7, reads like mode 1.
  EXPECT_EQ(GetCacheModeText(7), "Cache aktiviert  " + settingHint);
  EXPECT_EQ(GetCacheModeText(-2),
            "Cache deaktiviert  (Über Programmparameter '/nocache' ausgeschaltet.)");
  EXPECT_EQ(GetCacheModeText(-3),
            "Cache deaktiviert  (Programm ist bereits auf lokalem C-Laufwerk installiert.)");
  EXPECT_EQ(GetCacheModeText(-4),
            "Cache deaktiviert  (Keine zentrale Serverinstallation für mehrere Benutzer "
            "eingestellt. Dies kann in Tavelin über "
            "'Einstellungen>Programm>System>Installationsart' umgestellt werden )");
}

// An empty folder yields the bare file name with no leading backslash, and a folder that already
// ends in a backslash does not get a second one.
TEST(CacheFileNames, BareNamesAndFolders) {
  EXPECT_EQ(GetLockFilePath(""), "Cache_Sperrdatei_Tavelin_Zelvat.txt");
  EXPECT_EQ(GetInfoFilePath(""), "Cache_Information_Tavelin_Zelvat.txt");
  EXPECT_EQ(GetLockFilePath("D:\\c"), "D:\\c\\Cache_Sperrdatei_Tavelin_Zelvat.txt");
  EXPECT_EQ(GetInfoFilePath("D:\\c\\"), "D:\\c\\Cache_Information_Tavelin_Zelvat.txt");
  EXPECT_EQ(GetProtocolFilePath("D:\\c"), "D:\\c\\Cache_Protokoll.txt");
  EXPECT_EQ(GetProtocolFilePath("D:\\c\\"), "D:\\c\\Cache_Protokoll.txt");
}

TEST_F(CacheTest, SettingNamesTheBaseFolder) {
  root_.MakeDir("d/Temp");
  WriteSettings("[path]\nlocalcache=D:\\Temp\n");
  // The query without creation comes first, because after the creating call it could no longer
  // show that asking leaves the disk untouched.
  EXPECT_EQ(GetCacheFolder(false), "D:\\Temp\\Tavelin Zelvat Cache\\");
  EXPECT_FALSE(IsFolder("d/Temp/Tavelin Zelvat Cache"));
  EXPECT_EQ(GetCacheFolder(true), "D:\\Temp\\Tavelin Zelvat Cache\\");
  EXPECT_TRUE(IsFolder("d/Temp/Tavelin Zelvat Cache"));
}

// The missing base folder alone makes the plain query return an empty string. With creation
// requested, both levels of the base and the cache folder below it are made.
TEST_F(CacheTest, MissingSettingFolderIsCreatedOnlyOnRequest) {
  WriteSettings("[path]\nlocalcache=D:\\Neu\\Tiefer\n");
  EXPECT_EQ(GetCacheFolder(false), "");
  EXPECT_FALSE(IsFolder("d/Neu"));
  EXPECT_EQ(GetCacheFolder(true), "D:\\Neu\\Tiefer\\Tavelin Zelvat Cache\\");
  EXPECT_TRUE(IsFolder("d/Neu/Tiefer/Tavelin Zelvat Cache"));
}

TEST_F(CacheTest, RelativeSettingIsTakenFromTheLauncherFolder) {
  root_.MakeDir("d/Schule/Lokal");
  WriteSettings("[path]\nlocalcache=Lokal\n");
  EXPECT_EQ(GetCacheFolder(false), "D:\\Schule\\Lokal\\Tavelin Zelvat Cache\\");
}

// With no settings file the base is the folder from XDG_DATA_HOME. The plain query already creates
// Harvelt there, but the cache folder itself waits for the creating call.
TEST_F(CacheTest, DefaultMakesTheMakerFolderEvenWithoutCreate) {
  const std::string appData = platform::ToWindowsPath(Host("home/.local/share"));
  EXPECT_EQ(GetCacheFolder(false), appData + "\\Harvelt\\Tavelin Zelvat Cache\\");
  EXPECT_TRUE(IsFolder("home/.local/share/Harvelt"));
  EXPECT_FALSE(IsFolder("home/.local/share/Harvelt/Tavelin Zelvat Cache"));
  EXPECT_EQ(GetCacheFolder(true), appData + "\\Harvelt\\Tavelin Zelvat Cache\\");
  EXPECT_TRUE(IsFolder("home/.local/share/Harvelt/Tavelin Zelvat Cache"));
}

TEST_F(CacheTest, AFolderItMakesIsPrivateToTheUser) {
  root_.MakeDir("d/Temp");
  WriteSettings("[path]\nlocalcache=D:\\Temp\n");
  ASSERT_EQ(GetCacheFolder(true), "D:\\Temp\\Tavelin Zelvat Cache\\");
  const auto perms = std::filesystem::status(Host("d/Temp/Tavelin Zelvat Cache")).permissions();
  // Compares the whole mode, so it must be exactly 0700; an extra bit for group or others fails
  // the test.
  EXPECT_EQ(perms, std::filesystem::perms::owner_all);
}

// The folder that update runs empty, and from which the program runs, is
// used only when it is a real folder of the user that nobody else may
// write to. Anything else counts as a cache folder that cannot be made,
// and what it leads to is left as it is.
TEST_F(CacheTest, OnlyAPrivateFolderOfTheUserServesAsCacheFolder) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  // Each case puts something different at the cache path before GetCacheFolder sees it. The target
  // argument matters only to the two link cases.
  const struct {
    const char* name;
    std::function<void(const std::string& cache, const std::string& target)> make;
    const char* reason;  // part of the line on standard error
  } cases[] = {
      {"link to a folder of the user",
       [](const std::string& cache, const std::string& target) {
         fs::create_directory_symlink(target, cache);
       },
       "is a symbolic link"},
      {"link to a folder of another user",
       [](const std::string& cache, const std::string& target) {
         // ASSERT_EQ returns only from this lambda, so after a failure the loop still goes on to
         // the checks of the same case.
         ASSERT_EQ(chown(target.c_str(), 4242, 4242), 0);
         fs::create_directory_symlink(target, cache);
       },
       "is a symbolic link"},
      {"folder of another user",
       [](const std::string& cache, const std::string&) {
         fs::create_directory(cache);
         // Sets exactly 0700 whatever the umask, so that the foreign owner is the sole ground for
         // refusal.
         fs::permissions(cache, fs::perms::owner_all);
         ASSERT_EQ(chown(cache.c_str(), 4242, 4242), 0);
       },
       "belongs to another user (uid 4242)"},
      {"folder that everybody may write to",
       [](const std::string& cache, const std::string&) {
         fs::create_directory(cache);
         fs::permissions(cache, fs::perms::all);
       },
       "is writable by group or others (mode 0777)"},
      {"folder that the group may write to",
       [](const std::string& cache, const std::string&) {
         fs::create_directory(cache);
         fs::permissions(cache, fs::perms::owner_all | fs::perms::group_all);
       },
       "is writable by group or others (mode 0770)"},
      {"file", [](const std::string& cache, const std::string&) { std::ofstream(cache) << "x"; },
       "is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir base;
    // Mode 1777 makes the base folder itself acceptable, so the refusal must come from what lies
    // at the cache path.
    fs::permissions(base.host(), fs::perms::all | fs::perms::sticky_bit);
    const std::string documents = base.MakeDir("Dokumente");
    base.Write("Dokumente/zeugnisse.txt", "Noten\n");
    const std::string cache = base.host("Tavelin Zelvat Cache");
    c.make(cache, documents);
    WriteSettings("[path]\nlocalcache=" + platform::ToWindowsPath(base.host()) + "\n");

    testing::internal::CaptureStderr();
    const std::string folder = GetCacheFolder(true);
    // The plain query has to refuse as well: a path that exists is not enough to be returned.
    const std::string folderAgain = GetCacheFolder(false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(folder, "");
    EXPECT_EQ(folderAgain, "");
    // This check also guards the next one: with no output at all, find and size() - 1 would both
    // equal npos and the comparison would hold.
    EXPECT_NE(said.find("'" + cache + "' " + c.reason), std::string::npos) << said;
    // Said once, for an administrator to find.
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    EXPECT_EQ(ReadWholeFile(base.host("Dokumente/zeugnisse.txt")), "Noten\n");
    // A link followed into Dokumente, or a refused folder used as a base, would show up here as a
    // nested cache folder.
    EXPECT_FALSE(fs::exists(base.host("Tavelin Zelvat Cache/Tavelin Zelvat Cache")));
  }
}

// In a base folder that others may write to, another user could rename the
// checked cache folder away and put his own in its place; only the sticky
// bit, as /tmp has it, keeps him from renaming what is not his.
TEST_F(CacheTest, ABaseFolderThatOthersMayWriteToServesOnlyWithTheStickyBit) {
  namespace fs = std::filesystem;
  // The modes are 0777, 0703, 1777 and 0755. 0703 shows that write permission for others is enough
  // to refuse without any for the group, and 0755 that reading by others does no harm.
  const struct {
    fs::perms mode;
    const char* refusal;  // nullptr: the cache folder serves
  } cases[] = {
      {fs::perms::all, "(mode 0777)"},
      {fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec, "(mode 0703)"},
      {fs::perms::all | fs::perms::sticky_bit, nullptr},
      {fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       nullptr},
  };
  for (const auto& c : cases) {
    TempDir base;
    fs::permissions(base.host(), c.mode);
    SCOPED_TRACE(base.host());
    const std::string folder = platform::ToWindowsPath(base.host()) + "\\Tavelin Zelvat Cache\\";
    WriteSettings("[path]\nlocalcache=" + platform::ToWindowsPath(base.host()) + "\n");

    testing::internal::CaptureStderr();
    const std::string made = GetCacheFolder(true);
    const std::string again = GetCacheFolder(false);
    const std::string said = testing::internal::GetCapturedStderr();
    if (!c.refusal) {
      EXPECT_EQ(made, folder);
      EXPECT_EQ(again, folder);
      EXPECT_EQ(said, "");
      continue;
    }
    EXPECT_EQ(made, "");
    EXPECT_EQ(again, "");
    // The base is judged before anything is made in it, so a refusal leaves no cache folder
    // behind.
    EXPECT_FALSE(fs::exists(base.host("Tavelin Zelvat Cache")));
    // Compares the complete output of both calls, so the second call must not repeat the line.
    EXPECT_EQ(said, "Tavelin Zelvat: cache folder not used, the program runs from its own folder: '" +
                        base.host() + "' is writable by others without the sticky bit " +
                        c.refusal + "\n");
  }
}

// Unlike a folder named in the settings, a missing default base is not created, even when creation
// is requested.
TEST_F(CacheTest, NoLocalAppDataFolderGivesNoCacheFolder) {
  std::filesystem::remove_all(Host("home/.local/share"));
  EXPECT_EQ(GetCacheFolder(true), "");
  EXPECT_FALSE(IsFolder("home/.local/share"));
}

TEST_F(CacheTest, LockFileIsWrittenOnceAndDeleted) {
  root_.MakeDir("d/Cache");
  const std::string lockHost = Host("d/Cache/Cache_Sperrdatei_Tavelin_Zelvat.txt");
  EXPECT_TRUE(WriteLockFile("D:\\Cache\\", "Cache abgleichen"));
  const std::string expected =
      "Lokaler Cache wird aktualisiert...\r\n"
      "\r\n"
      "Startzeit:  14.03.2026 09:26:53\r\n"
      "\r\n"
      "Anwendung:  D:\\Schule\\Tavelin Zelvat\r\n"
      "Cache:      D:\\Cache\\\r\n"
      "Vorgang:    Cache abgleichen\r\n"
      "\r\n";
  EXPECT_EQ(ReadWholeFile(lockHost), expected);

  // An existing lock file is never overwritten.
  locale_.SetNow({2026, 3, 15, 10, 0, 0, 0});
  EXPECT_FALSE(WriteLockFile("D:\\Cache\\", "Cache gesamthaft neu kopieren"));
  EXPECT_EQ(ReadWholeFile(lockHost), expected);

  EXPECT_TRUE(DeleteLockFile("D:\\Cache"));
  EXPECT_FALSE(std::filesystem::exists(lockHost));
  // A lock file that is already gone counts as deleted, so deleting twice is no error.
  EXPECT_TRUE(DeleteLockFile("D:\\Cache"));
}

// Covers a missing folder, a failing write and a failing delete in turn. The first fault object
// sits in its own block so that its fault ends before the lock file is really written. That later
// success also shows that the failed write left no lock file, since an existing one would make
// WriteLockFile return false.
TEST_F(CacheTest, LockFileThatCannotBeWrittenOrDeleted) {
  root_.MakeDir("d/Cache");
  EXPECT_FALSE(WriteLockFile("D:\\Fehlt\\", "Cache abgleichen"));
  {
    testing_support::FaultyFileSystem faulty;
    faulty.FailOn(testing_support::FsOp::kAppendToFile);
    EXPECT_FALSE(WriteLockFile("D:\\Cache\\", "Cache abgleichen"));
  }
  ASSERT_TRUE(WriteLockFile("D:\\Cache\\", "Cache abgleichen"));
  testing_support::FaultyFileSystem faulty;
  faulty.FailOn(testing_support::FsOp::kShellFileOperation);
  EXPECT_FALSE(DeleteLockFile("D:\\Cache\\"));
  EXPECT_TRUE(std::filesystem::exists(Host("d/Cache/Cache_Sperrdatei_Tavelin_Zelvat.txt")));
  // Exactly one delete request is expected, so a failure is reported without another try.
  // Operation and flags are compared as well, which makes a change to either visible here.
  const auto calls = faulty.CallsOf(testing_support::FsOp::kShellFileOperation);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].operation, platform::kFoDelete);
  EXPECT_EQ(calls[0].flags, 0x614u);
}

TEST_F(CacheTest, InfoFileIsReplacedByEachRun) {
  root_.MakeDir("d/Cache");
  const std::string infoHost = Host("d/Cache/Cache_Information_Tavelin_Zelvat.txt");
  WriteInfoFile("D:\\Cache\\", "13.03.2026 08:00:00", "Cache abgleichen", "3 von 40", true);
  // Exactly midnight: the end time is then written as the date alone, 14.03.2026, while the start
  // time is passed in as text and appears unchanged.
  locale_.SetNow({2026, 3, 14, 0, 0, 0, 0});
  WriteInfoFile("D:\\Cache\\", "13.03.2026 23:59:59", "Cache gesamthaft neu kopieren", "Alle",
                false);
  // Comparing the whole file shows that nothing of the first, failed run remains.
  EXPECT_EQ(ReadWholeFile(infoHost),
            "Lokaler Cache wurde aktualisiert.\r\n"
            "\r\n"
            "Startzeit:  13.03.2026 23:59:59\r\n"
            "Endzeit:    14.03.2026\r\n"
            "\r\n"
            "Anwendung:  D:\\Schule\\Tavelin Zelvat\r\n"
            "Cache:      D:\\Cache\\\r\n"
            "Vorgang:    Cache gesamthaft neu kopieren\r\n"
            "Dateien:    Alle\r\n"
            "\r\n");
}

// The last argument marks the run as failed and changes only the headline among the lines checked
// here. The folder is passed without a trailing backslash: the file still lands inside it, and the
// Cache line shows the folder just as given.
TEST_F(CacheTest, FailedRunIsRecordedInTheInfoFile) {
  root_.MakeDir("d/Cache");
  WriteInfoFile("D:\\Cache", "13.03.2026 08:00:00", "Cache abgleichen", "3 von 40", true);
  const std::string text = ReadWholeFile(Host("d/Cache/Cache_Information_Tavelin_Zelvat.txt"));
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "Fehler beim Aktualisieren!");
  EXPECT_NE(text.find("Startzeit:  13.03.2026 08:00:00\r\nEndzeit:    14.03.2026 09:26:53\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Cache:      D:\\Cache\r\n"), std::string::npos);
  EXPECT_NE(text.find("Dateien:    3 von 40\r\n\r\n"), std::string::npos);
}

}  // namespace
