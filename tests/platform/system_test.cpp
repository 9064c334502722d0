/*
 * Checks how Windows folder codes, the temp folder and the Windows folder turn into drive paths on
 * Linux. The tests set XDG variables, TMPDIR and a user-dirs.dirs file, then compare the results
 * as seen through the drive map in TAVELIN_DRIVES. A folder that no mapped drive reaches gives an
 * empty string. The last test asks for the login and computer names of the real session.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

// A home folder and XDG folders below a temporary folder that the drive map
// shows as C:.
class SystemFolders : public testing::Test {
 protected:
  // The initializer of drives_ calls this, so dir_ has to be declared before drives_. Both entries
  // cover the temporary folder, and the tests expect its paths to come out under C:, not Z:.
  std::string Drives() const { return "C:=" + dir_.host() + ";Z:=/"; }

  TempDir dir_;
  ScopedEnv drives_{"TAVELIN_DRIVES", Drives().c_str()};
  ScopedEnv home_{"HOME", dir_.MakeDir("home").c_str()};
  ScopedEnv config_{"XDG_CONFIG_HOME", nullptr};
  ScopedEnv data_{"XDG_DATA_HOME", nullptr};
  ScopedEnv cache_{"XDG_CACHE_HOME", nullptr};
  ScopedEnv dataDirs_{"XDG_DATA_DIRS", nullptr};
  ScopedEnv tmpdir_{"TMPDIR", nullptr};
};

struct FolderCase {
  int csidl;
  const char* expected;
};

TEST_F(SystemFolders, MapsCodesToXdgFolders) {
  setenv("XDG_CONFIG_HOME", dir_.host("cfg").c_str(), 1);
  // The slash at the end must vanish: the expected path is C:\data.
  setenv("XDG_DATA_HOME", (dir_.host("data") + "/").c_str(), 1);
  setenv("XDG_CACHE_HOME", dir_.host("cache").c_str(), 1);
  // Relative entries are invalid and skipped.
  setenv("XDG_DATA_DIRS", ("share:" + dir_.host("sys") + ":/usr/share").c_str(), 1);
  // Lies in cfg because XDG_CONFIG_HOME points there. The indented line counts as an assignment,
  // the line starting with # does not. In the pictures entry the escaped quotes become plain ones
  // and the last slash is dropped, giving C:\home\Bilder "neu".
  dir_.Write("cfg/user-dirs.dirs",
             "# written by the desktop\n"
             "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n"
             "XDG_DOCUMENTS_DIR=\"$HOME/Alt\"\n"
             "  XDG_DOCUMENTS_DIR=\"" + dir_.host("Dokumente") + "\"\n"
             "#XDG_PICTURES_DIR=\"$HOME/Auskommentiert\"\n"
             "XDG_PICTURES_DIR=\"$HOME/Bilder \\\"neu\\\"/\"\n"
             "XDG_TEMPLATES_DIR=\"relativ/Vorlagen\"\n");

  const FolderCase cases[] = {
      {0, "C:\\home\\Arbeitsfläche"},
      {5, "C:\\Dokumente"},  // the last assignment wins
      {39, "C:\\home\\Bilder \"neu\""},
      {21, "C:\\home\\Templates"},  // a relative entry is invalid
      {26, "C:\\cfg"},
      {7, "C:\\cfg\\autostart"},
      {28, "C:\\data"},
      {11, "C:\\data\\applications"},
      {32, "C:\\cache"},
      // The machine's folders are fixed: the session's data folders do not
      // move them.
      {35, "Z:\\var\\lib"},
      {22, "Z:\\usr\\share\\applications"},
      {20, "Z:\\usr\\share\\fonts"},
      // Codes without a Linux folder.
      {6, ""}, {8, ""}, {9, ""}, {31, ""}, {33, ""}, {34, ""}, {-5, ""}, {-1, ""}, {1000, ""},
  };
  for (const FolderCase& c : cases)
    EXPECT_EQ(platform::SpecialFolderPath(c.csidl), c.expected) << "code " << c.csidl;
}

TEST_F(SystemFolders, MachineFoldersWithoutWindowsFormAreEmpty) {
  // Without Z: only the temporary folder has a Windows form, so /var/lib yields an empty string.
  setenv("TAVELIN_DRIVES", ("C:=" + dir_.host()).c_str(), 1);
  EXPECT_EQ(platform::SpecialFolderPath(35), "");
  // The root goes in front of the fixed path: maschine plus /var/lib lies below C: and can be
  // shown again.
  platform::SetMachineRootForTesting(dir_.host("maschine"));
  EXPECT_EQ(platform::SpecialFolderPath(35), "C:\\maschine\\var\\lib");
  // The root outlives the fixture, so it is reset here for the tests that follow.
  platform::SetMachineRootForTesting("");
  EXPECT_EQ(platform::SpecialFolderPath(22), "");
}

TEST_F(SystemFolders, FallsBackToHomeWithoutXdgSettings) {
  // A relative value counts as unset.
  setenv("XDG_CONFIG_HOME", "cfg", 1);
  const FolderCase cases[] = {
      {0, "C:\\home\\Desktop"},     {5, "C:\\home\\Documents"},
      {39, "C:\\home\\Pictures"},   {21, "C:\\home\\Templates"},
      {26, "C:\\home\\.config"},    {28, "C:\\home\\.local\\share"},
      {32, "C:\\home\\.cache"},     {35, "Z:\\var\\lib"},
  };
  for (const FolderCase& c : cases)
    EXPECT_EQ(platform::SpecialFolderPath(c.csidl), c.expected) << "code " << c.csidl;
}

TEST_F(SystemFolders, FolderOutsideTheDriveMapIsEmpty) {
  // C: now covers only home. The cache folder lies beside it, as /tmp and /usr lie elsewhere, so
  // all three come back empty.
  setenv("TAVELIN_DRIVES", ("C:=" + dir_.host("home")).c_str(), 1);
  setenv("XDG_CACHE_HOME", dir_.host("cache").c_str(), 1);
  EXPECT_EQ(platform::SpecialFolderPath(26), "C:\\.config");
  EXPECT_EQ(platform::SpecialFolderPath(32), "");
  EXPECT_EQ(platform::TempFolder(), "");
  EXPECT_EQ(platform::WindowsFolder(), "");
}

TEST_F(SystemFolders, TempAndWindowsFolders) {
  EXPECT_EQ(platform::TempFolder(), "Z:\\tmp\\");
  // TempFolder ends in exactly one backslash whether or not TMPDIR has a slash at its end;
  // WindowsFolder has none.
  setenv("TMPDIR", (dir_.host("t") + "/").c_str(), 1);
  EXPECT_EQ(platform::TempFolder(), "C:\\t\\");
  EXPECT_EQ(platform::WindowsFolder(), "Z:\\usr");
}

// The names depend on the machine, so only their presence can be checked.
TEST(SystemIdentity, NamesAreKnown) {
  EXPECT_FALSE(platform::LoginName().empty());
  EXPECT_FALSE(platform::ComputerName().empty());
}

}  // namespace
