// The target folder of a command-line synchronisation: held open whoever
// owns it, and walked without following the links that appear in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/cSyncFiles.h"
#include "platform/filesystem.h"
#include "testing/FaultyFileSystem.h"
#include "testing/LauncherRun.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FaultyFileSystem;
using testing_support::FsAction;
using testing_support::FsCall;
using testing_support::FsOp;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::TreeContents;

class TargetFolderTest : public testing::Test {
 protected:
  TempDir dir;
  std::string mapText = "T:=" + dir.host() + ";Z:=/";
  ScopedEnv env{"TAVELIN_DRIVES", mapText.c_str()};

  static std::string W(const std::string& relative) { return "T:\\" + relative; }
};

// No window: nothing to show, and the error box goes nowhere.
class NoWindow : public SyncProgress {
 public:
  void SetCaption(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowError(const std::string&, uint32_t, const std::string&) override {}
};

// An administrator fills the cache folder of a user: a folder of another
// user that its group may write to, which a launcher's own cache check
// refuses, is held all the same. A link, or what is no folder, is not.
TEST_F(TargetFolderTest, HeldWhoeverOwnsItButNeverAsALink) {
  const std::string folder = dir.MakeDir("ziel");
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  }
  dir.Write("datei", "x");
  fs::create_directory_symlink(folder, dir.host("verweis"));

  EXPECT_NE(platform::GuardCacheFolder(W("ziel\\"), false), "");
  EXPECT_EQ(platform::GuardTargetFolder(W("ziel")), "");
  EXPECT_EQ(platform::GuardTargetFolder(W("verweis\\")),
            "'" + dir.host("verweis") + "' is a symbolic link");
  EXPECT_EQ(platform::GuardTargetFolder(W("datei")), "'" + dir.host("datei") + "' is not a folder");
  EXPECT_EQ(platform::GuardTargetFolder(W("fehlt")),
            "'" + dir.host("fehlt") + "' cannot be opened: No such file or directory");
}

// The user who owns the target swaps a subfolder for a link to a folder
// that only root may touch, after the run listed the subfolder's parent
// and before it works in the subfolder: the run's listing, deletes and
// copies there never reach the folder behind the link.
TEST_F(TargetFolderTest, ALinkSwappedInDuringARunIsNeverFollowed) {
  dir.Write("src/sub/neu.txt", "neu");
  dir.Write("src/sub/tief/x.txt", "x");
  dir.Write("dst/sub/alt.txt", "alt");
  dir.Write("dst/sub/tief/x.txt", "anders");
  dir.Write("geheim/alt.txt", "Zeugnis");
  dir.Write("geheim/tief/x.txt", "Foto");
  const auto secret = TreeContents(dir.host("geheim"));
  ASSERT_EQ(platform::GuardTargetFolder(W("dst")), "");

  FaultyFileSystem faulty;
  bool swapped = false;
  faulty.hook = [&](const FsCall& call) {
    if (call.op == FsOp::kList && call.source == W("dst\\sub\\") && !swapped) {
      swapped = true;
      fs::rename(dir.host("dst/sub"), dir.host("dst/vorher"));
      fs::create_directory_symlink(dir.host("geheim"), dir.host("dst/sub"));
    }
    return FsAction::kPass;
  };
  NoWindow window;
  cSyncFiles sync;
  sync.Reset(&window);
  sync.SetFilesInFlight(1);
  EXPECT_FALSE(sync.Synchronize(W("src"), W("dst"), true));
  EXPECT_TRUE(swapped);
  EXPECT_EQ(TreeContents(dir.host("geheim")), secret);
  EXPECT_TRUE(fs::is_symlink(dir.host("dst/sub")));
}

}  // namespace
