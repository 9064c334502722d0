// The benchmarks' slow share, mounted for real: what a client reads and
// lists through it, what it refuses, and that the mount goes however the
// process that made it ends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "bench/share/ShareMount.h"
#include "platform/filesystem.h"
#include "platform/pathmap.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

using slowshare::IsMountPoint;
using slowshare::ShareMount;
using slowshare::ShareOptions;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

class SlowShareTest : public ::testing::Test {
 protected:
  // Skipping here keeps the test body from running at all. Nothing in this setup creates the
  // mountpoint folder; each test leaves that to ShareMount.
  void SetUp() override {
    if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "/dev/fuse is missing";
    temp_.Write("quelle/a.txt", "hallo");
    std::string big(300 * 1024, '\0');
    // i * 7 alone repeats every 256 bytes, so a block served from the wrong offset could pass
    // unnoticed. The slow second term shifts the pattern: byte 0 is 0, while byte 4096 is 28672 +
    // 4, which is 4 after the cast.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 1000);
    temp_.Write("quelle/ordner/gross.bin", big);
    temp_.Write("quelle/ordner/leer.dat", "");
    temp_.Write("quelle/ordner/tief/c.txt", "c");
    // Gives one file a mode bit that leer.dat beside it is not given here, so one fixed mode for
    // all files would not pass the permissions check.
    fs::permissions(Source() / "ordner" / "gross.bin", fs::perms::owner_exec, fs::perm_options::add);
    options_.folder = Source().string();
  }

  fs::path Source() const { return temp_.path() / "quelle"; }
  fs::path Mountpoint() const { return temp_.path() / "netz"; }

  // A fixture member outlives the ShareMount local to a test body, so the share is destroyed
  // before the folders under it.
  TempDir temp_;
  ShareOptions options_;
};

TEST_F(SlowShareTest, ShowsTheFolderWithContentAndAttributes) {
  ShareMount share(options_, Mountpoint().string());
  ASSERT_TRUE(share.Mounted());
  EXPECT_TRUE(IsMountPoint(Mountpoint().string()));
  for (const char* file : {"a.txt", "ordner/gross.bin", "ordner/leer.dat", "ordner/tief/c.txt"})
    EXPECT_EQ(ReadWholeFile((Mountpoint() / file).string()),
              ReadWholeFile((Source() / file).string()))
        << file;

  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(Mountpoint() / "ordner")) {
    const fs::path original = Source() / "ordner" / entry.path().filename();
    names.insert(entry.path().filename().string());
    EXPECT_EQ(entry.is_directory(), fs::is_directory(original)) << original;
    EXPECT_EQ(entry.status().permissions(), fs::status(original).permissions()) << original;
    EXPECT_EQ(entry.last_write_time(), fs::last_write_time(original)) << original;
    if (!entry.is_directory()) {
      EXPECT_EQ(entry.file_size(), fs::file_size(original)) << original;
    }
  }
  // Comparing the whole set catches entries that are missing as well as extra ones, which the loop
  // above would not notice if the listing came back short.
  EXPECT_EQ(names, (std::set<std::string>{"gross.bin", "leer.dat", "tief"}));
  // The synchroniser keeps more copies in flight from a share than from a
  // local folder.
  EXPECT_TRUE(platform::IsOnNetwork(platform::ToWindowsPath(Mountpoint().string())));
  EXPECT_FALSE(platform::IsOnNetwork(platform::ToWindowsPath(Source().string())));
  EXPECT_FALSE(platform::IsOnNetwork("Q:\\nirgends"));
}

// The listing brings the entries' attributes along, and the kernel keeps
// them for a second: a change on the server shows only after that.
TEST_F(SlowShareTest, ListingCarriesAttributesKeptForASecond) {
  ShareMount share(options_, Mountpoint().string());
  ASSERT_TRUE(share.Mounted());
  const fs::path file = Mountpoint() / "ordner" / "gross.bin";
  // Walking the listing is enough to fill the kernel's attribute cache; no entry is asked for its
  // size here.
  for (const fs::directory_entry& entry : fs::directory_iterator(Mountpoint() / "ordner"))
    (void)entry;
  // Written to the source folder, past the mount, so the kernel learns nothing of the change.
  std::ofstream(Source() / "ordner" / "gross.bin", std::ios::binary | std::ios::app) << "mehr";
  // Still the old 307,200 bytes, from the kept attributes. This holds just while less than a
  // second has passed since the listing.
  EXPECT_EQ(fs::file_size(file), 300u * 1024);
  // 300 ms beyond the second the attributes are kept, so the next size query has to go to the
  // share and sees the 4 bytes of "mehr".
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(fs::file_size(file), 300u * 1024 + 4);
}

// The kernel keeps no file data from one open to the next: every open reads
// from the share again, also when size and stamp stayed the same.
TEST_F(SlowShareTest, EveryOpenReadsFromTheShareAgain) {
  ShareMount share(options_, Mountpoint().string());
  ASSERT_TRUE(share.Mounted());
  const fs::path original = Source() / "a.txt";
  EXPECT_EQ(ReadWholeFile((Mountpoint() / "a.txt").string()), "hallo");
  const auto stamp = fs::last_write_time(original);
  // Same length as "hallo", and the old stamp is put back below, so neither size nor time gives
  // the change away; only a fresh read can return the new text.
  std::ofstream(original, std::ios::binary | std::ios::trunc) << "HALLO";
  fs::last_write_time(original, stamp);
  EXPECT_EQ(ReadWholeFile((Mountpoint() / "a.txt").string()), "HALLO");
}

// The benchmarks tell changes apart by the requests that reached the share.
TEST_F(SlowShareTest, CountsTheRequestsItServes) {
  ShareMount share(options_, Mountpoint().string());
  ASSERT_TRUE(share.Mounted());
  // A reference, not a copy: the checks below see the counters move as requests arrive, and it
  // must not be used after share is destroyed.
  const slowshare::RequestCounts& counts = share.Requests();
  EXPECT_EQ(ReadWholeFile((Mountpoint() / "a.txt").string()), "hallo");
  EXPECT_EQ(ReadWholeFile((Mountpoint() / "a.txt").string()), "hallo");
  // Exactly one per ReadWholeFile call. Reads are checked with a lower bound instead, since the
  // number of read requests for one file is up to the kernel.
  EXPECT_EQ(counts.served[slowshare::kOpen].load(), 2u);
  EXPECT_GE(counts.served[slowshare::kRead].load(), 2u);
  EXPECT_EQ(counts.served[slowshare::kOpenFolder].load(), 0u);
  for (const fs::directory_entry& entry : fs::directory_iterator(Mountpoint() / "ordner"))
    (void)entry;
  EXPECT_EQ(counts.served[slowshare::kOpenFolder].load(), 1u);
  // A name that is missing is asked for every time.
  const unsigned long lookups = counts.served[slowshare::kLookup].load();
  EXPECT_FALSE(fs::exists(Mountpoint() / "fehlt.txt"));
  EXPECT_FALSE(fs::exists(Mountpoint() / "fehlt.txt"));
  // The name lies directly in the share's root, so each check costs one lookup and no folder on
  // the way adds another.
  EXPECT_EQ(counts.served[slowshare::kLookup].load(), lookups + 2);
  EXPECT_NE(counts.Describe().find("open 2"), std::string::npos) << counts.Describe();
  const unsigned long total = counts.Total();
  ASSERT_TRUE(share.Unmount());
  // The counters stay readable after the unmount and must not fall; the lower bound leaves room
  // for requests served while unmounting.
  EXPECT_GE(counts.Total(), total);
}

TEST_F(SlowShareTest, RefusesEveryChange) {
  ShareMount share(options_, Mountpoint().string());
  ASSERT_TRUE(share.Mounted());
  const fs::path shared = Mountpoint();
  // Append mode, so that an open that wrongly succeeded would not empty the file. A stream tells
  // only whether it opened; the filesystem calls below also show the reason.
  EXPECT_FALSE(std::ofstream(shared / "a.txt", std::ios::binary | std::ios::app).is_open());
  EXPECT_FALSE(std::ofstream(shared / "neu.txt").is_open());
  std::error_code error;
  fs::create_directory(shared / "neu", error);
  EXPECT_EQ(error, std::errc::read_only_file_system);
  error.clear();
  fs::remove(shared / "a.txt", error);
  EXPECT_EQ(error, std::errc::read_only_file_system);
  error.clear();
  fs::rename(shared / "a.txt", shared / "b.txt", error);
  EXPECT_EQ(error, std::errc::read_only_file_system);
  EXPECT_EQ(ReadWholeFile((Source() / "a.txt").string()), "hallo");
  // Just a.txt and ordner: none of the refused names neu.txt, neu or b.txt reached the source
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(Source()), fs::directory_iterator()), 2);
}

TEST_F(SlowShareTest, MountFailsForAMissingFolderOrAMountpointInUse) {
  {
    ShareMount first(options_, Mountpoint().string());
    ASSERT_TRUE(first.Mounted());
    ShareMount second(options_, Mountpoint().string());
    EXPECT_FALSE(second.Mounted());
    // A ShareMount that failed to mount must not take down the mount another one holds at the same
    // place; the read below shows that the first still serves.
    EXPECT_FALSE(second.Unmount());
    EXPECT_EQ(ReadWholeFile((Mountpoint() / "a.txt").string()), "hallo");
  }
  // The block's end destroyed both objects, and the first one's destructor has to have unmounted.
  EXPECT_FALSE(IsMountPoint(Mountpoint().string()));
  options_.folder = (temp_.path() / "fehlt").string();
  ShareMount share(options_, Mountpoint().string());
  EXPECT_FALSE(share.Mounted());
  EXPECT_FALSE(IsMountPoint(Mountpoint().string()));
}

// A process that mounted the share ends in one of these ways; the mount
// must be gone afterwards.
enum class Ending { kScopeEnd, kAbort, kSigterm, kSigint, kSighup, kSigkill };

// Polls, because the mount may go a little after the process has ended: after SIGKILL the process
// can no longer unmount anything itself.
bool GoneWithin(const fs::path& mountpoint, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (IsMountPoint(mountpoint.string())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Each case forks a child that mounts the share, reports through one pipe and then blocks on the
// other, so the parent decides when and how it ends.
TEST_F(SlowShareTest, MountGoesHoweverItsProcessEnds) {
  const struct {
    const char* name;
    Ending ending;
  } cases[] = {
      {"scope end", Ending::kScopeEnd}, {"abort", Ending::kAbort},   {"SIGTERM", Ending::kSigterm},
      {"SIGINT", Ending::kSigint},      {"SIGHUP", Ending::kSighup}, {"SIGKILL", Ending::kSigkill},
  };
  for (const auto& c : cases) {
    int mounted[2], told[2];
    ASSERT_EQ(pipe(mounted), 0);
    ASSERT_EQ(pipe(told), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      {
        // Needs the inner block: _exit runs no destructors, so the share has to leave its scope
        // before _exit(0) for the scope end case to test anything.
        ShareMount share(options_, Mountpoint().string());
        const char state = share.Mounted() ? 'm' : 'f';
        if (write(mounted[1], &state, 1) != 1) _exit(1);
        char how = 0;
        // Blocks until the parent sends a byte or a signal ends the process. 'a' leads to abort,
        // with the destructor not run; 's' just falls out of the block.
        if (read(told[0], &how, 1) != 1) _exit(1);
        if (how == 'a') std::abort();
      }
      // _exit rather than exit, so the forked copy does not run the test program's exit handlers
      // or flush output buffered before the fork a second time.
      _exit(0);
    }
    char state = 0;
    // Waiting for the report makes sure that the signal or byte arrives once the mount exists, not
    // while it is being set up.
    ASSERT_EQ(read(mounted[0], &state, 1), 1) << c.name;
    ASSERT_EQ(state, 'm') << c.name;
    EXPECT_TRUE(IsMountPoint(Mountpoint().string())) << c.name;
    switch (c.ending) {
      case Ending::kScopeEnd: ASSERT_EQ(write(told[1], "s", 1), 1); break;
      case Ending::kAbort: ASSERT_EQ(write(told[1], "a", 1), 1); break;
      case Ending::kSigterm: kill(child, SIGTERM); break;
      case Ending::kSigint: kill(child, SIGINT); break;
      case Ending::kSighup: kill(child, SIGHUP); break;
      case Ending::kSigkill: kill(child, SIGKILL); break;
    }
    // The child is reaped before the mount is checked, so the time limit below counts from its
    // end.
    waitpid(child, nullptr, 0);
    for (int fd : {mounted[0], mounted[1], told[0], told[1]}) close(fd);
    const bool gone = GoneWithin(Mountpoint(), std::chrono::seconds(10));
    EXPECT_TRUE(gone) << c.name;
    // A server left behind would serve on; the next case needs the place.
    if (!gone) slowshare::DetachMount(Mountpoint().string());
    // However the mount was taken down, the source folder behind it must keep its content.
    EXPECT_EQ(ReadWholeFile((Source() / "a.txt").string()), "hallo") << c.name;
  }
}

}  // namespace
