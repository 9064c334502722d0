/*
 * Checks what platform::Reg() answers on Linux and how another registry takes its place. The
 * fixture points the drive map and HOME at a temporary folder, so each expected Windows path
 * follows from a Linux path the test controls. The last test works without the fixture and checks
 * that Reg() returns to the same object afterwards.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "testing/FakeRegistry.h"
#include "testing/TempDir.h"

namespace {

using platform::RegRoot;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr const char* kExplorerKey = "Software\\Microsoft\\Internet Explorer";
constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class LinuxRegistry : public testing::Test {
 protected:
  // Gives nullopt when the registry holds no such value. A wrong type fails the test through
  // EXPECT_EQ but does not stop it, so the text is still returned.
  std::optional<std::string> Text(RegRoot root, const std::string& key, const std::string& name) {
    const auto value = platform::Reg().Read(root, key, name);
    if (!value) return std::nullopt;
    EXPECT_EQ(value->type, platform::RegType::kString);
    return value->text;
  }

  // Must stay the first member: the initializers of drives_ and home_ call it, and members are
  // built in declaration order.
  TempDir dir_;
  ScopedEnv drives_{"TAVELIN_DRIVES", ("C:=" + dir_.host() + ";Z:=/").c_str()};
  ScopedEnv home_{"HOME", dir_.MakeDir("home").c_str()};
  ScopedEnv config_{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(LinuxRegistry, DownloadFolderFollowsUserDirs) {
  EXPECT_EQ(Text(RegRoot::kCurrentUser, kExplorerKey, "Download Directory"),
            "C:\\home\\Downloads");
  // Written after the first read, so the second read passes only if the answer is worked out anew.
  dir_.Write("home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Netz\"\n");
  EXPECT_EQ(Text(RegRoot::kCurrentUser, kExplorerKey, "Download Directory"), "C:\\home\\Netz");
  // Key and value names ignore case; the key's backslashes at either end do
  // not count.
  EXPECT_EQ(Text(RegRoot::kCurrentUser, "\\software\\MICROSOFT\\internet explorer\\",
                 "download directory"),
            "C:\\home\\Netz");
}

TEST_F(LinuxRegistry, ProgramFilesFolderIsFixed) {
  EXPECT_EQ(Text(RegRoot::kLocalMachine, kCurrentVersionKey, "ProgramFilesDir"), "Z:\\opt");
}

TEST_F(LinuxRegistry, HoldsNothingElse) {
  EXPECT_EQ(Text(RegRoot::kLocalMachine, kExplorerKey, "Download Directory"), std::nullopt);
  EXPECT_EQ(Text(RegRoot::kCurrentUser, kCurrentVersionKey, "ProgramFilesDir"), std::nullopt);
  EXPECT_EQ(Text(RegRoot::kLocalMachine, kCurrentVersionKey, "ProgramFilesDir (x86)"),
            std::nullopt);
  // The parent of the right key must not match either.
  EXPECT_EQ(Text(RegRoot::kLocalMachine, "SOFTWARE\\Microsoft\\Windows", "ProgramFilesDir"),
            std::nullopt);
}

TEST(SetRegistry, InstallsAndRestores) {
  platform::Registry* linuxRegistry = &platform::Reg();
  {
    testing_support::FakeRegistry fake;
    EXPECT_EQ(&platform::Reg(), &fake);
    fake.SetNumber(RegRoot::kCurrentUser, "A\\B", "N", 7);
    // ASSERT_TRUE ends the test here on a missing value, before the next line dereferences it.
    ASSERT_TRUE(platform::Reg().Read(RegRoot::kCurrentUser, "a\\b\\", "n"));
    EXPECT_EQ(platform::Reg().Read(RegRoot::kCurrentUser, "a\\b", "n")->number, 7u);
  }
  EXPECT_EQ(&platform::Reg(), linuxRegistry);
  // Passing null returns the registry installed until now and leaves the Linux one in place.
  EXPECT_EQ(platform::SetRegistry(nullptr), linuxRegistry);
  EXPECT_EQ(&platform::Reg(), linuxRegistry);
}

}  // namespace
