#include "app/mCacheTurn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/self.h"
#include "testing/RecordingWindow.h"
#include "testing/TempDir.h"

namespace {

using testing_support::RecordingWindow;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// A launcher at C:\Schule whose settings put the cache folder below
// C:\Lokal, and a private runtime folder for the turns' lock files.
class CacheTurnTest : public testing::Test {
 protected:
  CacheTurnTest() {
    root_.MakeDir("c/Schule");
    root_.MakeDir("c/Lokal");
    root_.Write("c/Schule/Tavelin Zelvat.ini", "[path]\r\nlocalcache=C:\\Lokal\r\n");
    platform::SetSelfForTesting("C:\\Schule\\Tavelin Zelvat", {});
  }
  ~CacheTurnTest() override { platform::SetSelfForTesting("", {}); }

  /// Another launcher, in a child process, that holds the turn until it is
  /// killed. Returns its process id once it holds it.
  pid_t OtherLauncherHoldingTheTurn() {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      RecordingWindow window;
      const auto turn = AwaitCacheTurn(window, std::chrono::seconds(5));
      if (write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    return child;
  }

  TempDir root_;
  ScopedEnv drives_{"TAVELIN_DRIVES", ("C:=" + root_.host("c") + ";Z:=/").c_str()};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", root_.MakePrivateDir("run").c_str()};
};

TEST_F(CacheTurnTest, ALauncherWaitsWhileAnotherHasTheTurn) {
  const pid_t other = OtherLauncherHoldingTheTurn();
  RecordingWindow window;
  {
    // Given up after the timeout: the launcher goes on, its window kept
    // responsive meanwhile.
    const auto turn = AwaitCacheTurn(window, std::chrono::milliseconds(300));
    ASSERT_NE(turn, nullptr);
    EXPECT_GT(std::count(window.events.begin(), window.events.end(), "pump"), 0);
    EXPECT_TRUE(window.statuses.empty());
  }
  // A launcher that dies releases its turn.
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  window.events.clear();
  const auto turn = AwaitCacheTurn(window, std::chrono::minutes(2));
  ASSERT_NE(turn, nullptr);
  EXPECT_FALSE(turn->LockPath().empty());
  EXPECT_EQ(turn->LockPath().rfind(root_.host("run/tavelin/cache-"), 0), 0u) << turn->LockPath();
  // Held now: a second claim in this process finds it taken.
  platform::FolderTurn second("C:\\Lokal\\Tavelin Zelvat Cache\\");
  EXPECT_EQ(second.LockPath(), turn->LockPath());
  EXPECT_FALSE(second.TryTake());
}

TEST_F(CacheTurnTest, OtherCacheFoldersHaveTurnsOfTheirOwn) {
  platform::FolderTurn one("C:\\Lokal\\Tavelin Zelvat Cache\\");
  platform::FolderTurn other("C:\\Anders\\Tavelin Zelvat Cache\\");
  EXPECT_NE(one.LockPath(), other.LockPath());
  EXPECT_TRUE(one.TryTake());
  EXPECT_TRUE(other.TryTake());
}

TEST_F(CacheTurnTest, NoCacheFolderMeansNoTurn) {
  root_.Write("c/Schule/Tavelin Zelvat.ini", "[path]\r\nlocalcache=C:\\Fehlt\\Tief\r\n");
  RecordingWindow window;
  EXPECT_EQ(AwaitCacheTurn(window), nullptr);
}

}  // namespace
