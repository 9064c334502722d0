// Source listings read ahead against each folder listed when the walk
// enters it: the same tree (changed and surplus files, an unreadable
// folder, and folders that vanish, turn into a link or get a new file after
// they were read ahead) gives the same protocol, byte for byte, the same
// counters, lists, captions and pumps, and the same target. The listings
// read ahead or held at any time never exceed the depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "SyncFixture.h"
#include "app/mTreeSurvey.h"
#include "testing/FaultyFileSystem.h"

namespace {

using namespace sync_testing;
using testing_support::FaultyFileSystem;
using testing_support::FsAction;
using testing_support::FsCall;
using testing_support::FsOp;

// A run's record, with the source folders listed on a worker ahead of the
// walk: the most at once, and how often each source folder was listed in
// all.
struct AheadRecord : RunRecord {
  size_t mostAhead = 0;
  std::map<std::string, int> sourceListings;
};

class ReadAheadTest : public SyncTest, public ::testing::WithParamInterface<int> {
 protected:
  void MakeTrees() {
    for (const char* folder : {"src", "dst", "anders", "beiseite"}) fs::remove_all(Host(folder));
    MakeDir("src");
    MakeDir("dst");
    Write("src/oben.txt", "neuer Inhalt");
    Write("dst/oben.txt", "alt");
    for (int i = 0; i < 6; ++i) Write("src/a/datei" + std::to_string(i) + ".txt", "a");
    Write("src/a/eins/x.txt", "x");
    Write("src/a/eins/tief/y.txt", "y");
    Write("src/a/weg/w.txt", "w");
    Write("dst/a/weg/w.txt", "w");
    Write("src/a/link/l.txt", "l");
    Write("src/a/neu/n.txt", "n");
    Write("src/a/zu/z.txt", "z");
    Write("dst/a/zu/bleibt.txt", "bleibt");
    for (int i = 0; i < 30; ++i) {
      const std::string name = "b/datei" + std::to_string(i) + ".txt";
      Write("src/" + name, "gleich");
      Write("dst/" + name, "gleich");
    }
    Write("src/b/zeit.txt", "zeit", LocalTime(2025, 6, 10, 12, 0, 0));
    Write("dst/b/zeit.txt", "zeit", LocalTime(2024, 1, 2, 3, 4, 6));
    Write("dst/b/alt.txt", "weg");
    Write("dst/b/altordner/x.txt", "weg");
    for (int i = 0; i < 12; ++i) Write("src/c/k" + std::to_string(i) + "/d.txt", "d");
    Write("anders/anders.txt", "anders");
    // Folders that changed a while ago: a listing read ahead may be taken.
    for (auto it = fs::recursive_directory_iterator(Host("src"));
         it != fs::recursive_directory_iterator(); ++it)
      if (it->is_directory()) fs::last_write_time(it->path(), LocalTime(2025, 6, 10, 12, 0, 0));
    fs::last_write_time(Host("src"), LocalTime(2025, 6, 10, 12, 0, 0));
  }

  // After the walk has entered folder a (and so announced its
  // subfolders), three of them change: with a depth of at least 8 only
  // once all three were read ahead.
  void ChangeSubfoldersOfA() {
    fs::remove_all(Host("src/a/weg"));
    fs::rename(Host("src/a/link"), Host("beiseite"));
    fs::create_directory_symlink(Host("anders"), Host("src/a/link"));
    Write("src/a/neu/spaet.txt", "spaet");
  }

  AheadRecord RunWith(int depth) {
    MakeTrees();
    const std::thread::id walk = std::this_thread::get_id();
    std::mutex mutex;  // guards what the hook records from the workers
    std::set<std::string> ahead, entered;
    AheadRecord r;
    bool enteredA = false, changed = false;
    FaultyFileSystem faulty;
    faulty.FailOn(FsOp::kList, "Q:\\src\\a\\zu\\");
    faulty.hook = [&](const FsCall& call) {
      if (call.op != FsOp::kList) return FsAction::kPass;
      const std::lock_guard<std::mutex> lock(mutex);
      const std::string& folder = call.source;
      if (folder.rfind(kSrc + "\\", 0) == 0) {
        ++r.sourceListings[folder];
        if (std::this_thread::get_id() != walk && !entered.count(folder)) ahead.insert(folder);
        r.mostAhead = std::max(r.mostAhead, ahead.size());
      } else if (folder.rfind(kDst + "\\", 0) == 0) {
        // The walk enters a folder with the listing of its target.
        const std::string source = kSrc + folder.substr(kDst.size());
        ahead.erase(source);
        entered.insert(source);
        if (folder == kDst + "\\a\\") enteredA = true;
      }
      return FsAction::kPass;
    };
    RecordingProgress progress;
    progress.onPump = [&](int) {
      if (!enteredA || changed) return;
      changed = true;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (depth >= 8 && std::chrono::steady_clock::now() < deadline) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (r.sourceListings.count(kSrc + "\\a\\weg\\") &&
              r.sourceListings.count(kSrc + "\\a\\link\\") &&
              r.sourceListings.count(kSrc + "\\a\\neu\\"))
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ChangeSubfoldersOfA();
    };
    sync_ = cSyncFiles();
    sync_.Reset(&progress);
    sync_.SetListingsAhead(depth);
    r.result = sync_.Synchronize(kSrc, kDst, true);
    faulty.hook = nullptr;
    Record(r, progress);
    return r;
  }
};

TEST_P(ReadAheadTest, SameRecordAsListingEachFolderOnEntry) {
  const int depth = GetParam();
  const AheadRecord none = RunWith(0);
  // The tree shows what it should: the changes after the walk entered a
  // are seen, and every kind of line is there.
  ASSERT_FALSE(none.result);
  EXPECT_EQ(std::set<cSyncFiles::PathPair>(none.unread.begin(), none.unread.end()),
            (std::set<cSyncFiles::PathPair>{{"Q:\\src\\a\\weg", "Q:\\dst\\a\\weg"},
                                            {"Q:\\src\\a\\zu", "Q:\\dst\\a\\zu"}}));
  EXPECT_EQ(none.target.at("a/link/anders.txt").substr(0, 11), "file anders");
  EXPECT_EQ(none.target.count("a/link/l.txt"), 0u);
  EXPECT_EQ(none.target.count("a/neu/spaet.txt"), 1u);
  EXPECT_EQ(none.target.at("a/zu/bleibt.txt").substr(0, 11), "file bleibt");
  for (const char* part : {"Grösse unterschiedlich", "Zeitstempel unterschiedlich",
                           "Überzählige Datei gelöscht: Q:\\dst\\b\\alt.txt",
                           "Überzähliger Ordner mit Inhalt gelöscht: Q:\\dst\\b\\altordner",
                           "FEHLER: Ordner konnte nicht gelesen werden: Q:\\src\\a\\zu"})
    EXPECT_NE(none.protocol.find(part), std::string::npos) << part;
  EXPECT_EQ(none.mostAhead, 0u);

  const AheadRecord ahead = RunWith(depth);
  ExpectSameRecord(ahead, none);

  // Listings were read ahead, never more than the depth at once, and a
  // folder was listed at most twice: ahead, and again by the walk.
  EXPECT_GE(ahead.mostAhead, 1u);
  EXPECT_LE(ahead.mostAhead, static_cast<size_t>(depth));
  for (const auto& [folder, count] : ahead.sourceListings) EXPECT_LE(count, 2) << folder;
  if (depth >= 8) {
    // The three changed folders were read ahead before they changed, so the
    // walk listed them again.
    for (const char* folder : {"weg", "link", "neu"})
      EXPECT_EQ(ahead.sourceListings.at("Q:\\src\\a\\" + std::string(folder) + "\\"), 2)
          << folder;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ReadAheadTest, ::testing::Values(1, 3, 8, 32));

// A tree of many small folders, three levels deep, keeps listings read
// ahead across the whole tree, not only those of the folder being walked:
// subfolders of folders the walk has not entered yet are read ahead before
// it enters them, and more listings wait for the walk than are ever in
// flight at once. The walk is slowed down (1 ms a pump), so that the
// listings it asked for come back before it goes on.
TEST_F(SyncTest, ListingsAreReadAheadAcrossTheWholeTree) {
  for (const char* top : {"a", "b", "c"})
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k)
        Write("src/" + std::string(top) + "/" + top + std::to_string(i) + "/t" + std::to_string(k) +
                  "/d.txt",
              "d");
  for (auto it = fs::recursive_directory_iterator(Host("src"));
       it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory()) fs::last_write_time(it->path(), LocalTime(2025, 6, 10, 12, 0, 0));
  fs::last_write_time(Host("src"), LocalTime(2025, 6, 10, 12, 0, 0));

  const std::thread::id walk = std::this_thread::get_id();
  std::mutex mutex;
  std::set<std::string> ahead, entered, aheadOfTheirParent;
  size_t mostAhead = 0;
  FaultyFileSystem faulty;
  faulty.hook = [&](const FsCall& call) {
    if (call.op != FsOp::kList) return FsAction::kPass;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string& folder = call.source;
    if (folder.rfind(kSrc + "\\", 0) == 0 && std::this_thread::get_id() != walk) {
      if (!entered.count(folder)) ahead.insert(folder);
      mostAhead = std::max(mostAhead, ahead.size());
      const std::string parent = folder.substr(0, folder.rfind('\\', folder.size() - 2) + 1);
      if (!entered.count(parent)) aheadOfTheirParent.insert(folder);
    } else if (folder.rfind(kDst + "\\", 0) == 0) {
      // The walk enters a folder with the listing of its target.
      const std::string source = kSrc + folder.substr(kDst.size());
      ahead.erase(source);
      entered.insert(source);
    }
    return FsAction::kPass;
  };
  RecordingProgress progress;
  progress.onPump = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  sync_ = cSyncFiles();
  sync_.Reset(&progress);
  sync_.SetFilesInFlight(8);
  EXPECT_TRUE(sync_.Synchronize(kSrc, kDst, true));
  faulty.hook = nullptr;
  ExpectMirror();

  EXPECT_GT(mostAhead, static_cast<size_t>(kListingsInFlight));
  EXPECT_LE(mostAhead, static_cast<size_t>(kDefaultListingsAhead));
  // The walk takes the top folders in the order of their listing; below
  // those it takes later, the subfolders were read ahead before it came.
  EXPECT_GE(aheadOfTheirParent.size(), 4u);
}

// The listings held are bounded by their entries as well: while those held
// have the most entries, no more are asked for, not even the subfolders a
// listing held shows; below the bound they are read ahead. Each step of the
// walk (an Enter and a Leave) takes in the listings that came back.
TEST_F(SyncTest, ListingsHeldWithTheMostEntriesStopTheReadAhead) {
  for (int i = 0; i < 5; ++i) Write("src/a/datei" + std::to_string(i) + ".txt", "a");
  Write("src/a/x/d.txt", "d");
  std::mutex mutex;
  std::set<std::string> listed;
  FaultyFileSystem faulty;
  faulty.hook = [&](const FsCall& call) {
    if (call.op != FsOp::kList) return FsAction::kPass;
    const std::lock_guard<std::mutex> lock(mutex);
    listed.insert(call.source);
    return FsAction::kPass;
  };
  // Takes walk steps until `folder` was listed or `time` has passed.
  const auto listedWithin = [&](cListingsAhead& ahead, const std::string& folder,
                                std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (listed.count(folder)) return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      ahead.Enter({});
      ahead.Leave();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  for (const size_t mostEntries : {size_t{6}, size_t{7}}) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      listed.clear();
    }
    cListingsAhead ahead(8, mostEntries);
    ahead.Enter({kSrc + "\\a"});
    ASSERT_TRUE(listedWithin(ahead, kSrc + "\\a\\", std::chrono::seconds(10)));
    // Folder a holds 6 entries: its 5 files and x.
    if (mostEntries == 6)
      EXPECT_FALSE(listedWithin(ahead, kSrc + "\\a\\x\\", std::chrono::milliseconds(300)));
    else
      EXPECT_TRUE(listedWithin(ahead, kSrc + "\\a\\x\\", std::chrono::seconds(10)));
    ahead.Leave();
  }
  faulty.hook = nullptr;
}

// One file in flight keeps the whole run on the calling thread: nothing is
// read ahead, whatever the depth.
TEST_F(SyncTest, OneFileInFlightReadsNoListingAhead) {
  for (int i = 0; i < 5; ++i) Write("src/f" + std::to_string(i) + "/d.txt", "d");
  const std::thread::id walk = std::this_thread::get_id();
  bool elsewhere = false;
  FaultyFileSystem faulty;
  faulty.hook = [&](const FsCall&) {
    if (std::this_thread::get_id() != walk) elsewhere = true;
    return FsAction::kPass;
  };
  sync_ = cSyncFiles();
  sync_.Reset(&progress_);
  sync_.SetFilesInFlight(1);
  sync_.SetListingsAhead(8);
  EXPECT_TRUE(sync_.Synchronize(kSrc, kDst, true));
  faulty.hook = nullptr;
  EXPECT_FALSE(elsewhere);
  ExpectMirror();
}

// Listings given by a survey of the source before the run stand for the
// walk's own where their folders are still the same: those folders are
// listed once in all, neither read ahead nor listed again, while a folder
// that got a new entry after the survey is listed by the walk. The run
// mirrors the source as it is then.
TEST_F(SyncTest, ListingsGivenBeforeTheRunStandForTheWalksOwn) {
  for (const char* folder : {"x", "y", "z/tief"})
    for (int i = 0; i < 3; ++i) Write("src/" + std::string(folder) + "/d" + std::to_string(i), "d");
  Write("dst/x/alt.txt", "weg");
  for (auto it = fs::recursive_directory_iterator(Host("src"));
       it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory()) fs::last_write_time(it->path(), LocalTime(2025, 6, 10, 12, 0, 0));
  fs::last_write_time(Host("src"), LocalTime(2025, 6, 10, 12, 0, 0));

  std::mutex mutex;
  std::map<std::string, int> listings;
  FaultyFileSystem faulty;
  faulty.hook = [&](const FsCall& call) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (call.op == FsOp::kList && call.source.rfind(kSrc + "\\", 0) == 0) ++listings[call.source];
    return FsAction::kPass;
  };
  GivenListings given;
  ASSERT_TRUE(SurveyTree(kSrc, 0, &given));
  Write("src/y/neu.txt", "neu");

  sync_ = cSyncFiles();
  sync_.Reset(&progress_);
  sync_.SetGivenListings(&given);
  EXPECT_TRUE(sync_.Synchronize(kSrc, kDst, true));
  faulty.hook = nullptr;
  ExpectMirror();
  EXPECT_EQ(listings, (std::map<std::string, int>{{kSrc + "\\", 1},
                                                  {kSrc + "\\x\\", 1},
                                                  {kSrc + "\\y\\", 2},
                                                  {kSrc + "\\z\\", 1},
                                                  {kSrc + "\\z\\tief\\", 1}}));
}

// Given listings hold a bounded number of entries in all: a listing that
// would exceed it is not kept, and a listing taken out makes room again.
TEST(GivenListingsTest, HoldAtMostTheMostEntries) {
  const auto listing = [](size_t entries) {
    FolderListing l;
    l.listed = true;
    l.entries.resize(entries);
    return l;
  };
  GivenListings given(3);
  given.Keep("Q:\\a\\", listing(2));
  given.Keep("Q:\\b", listing(2));
  given.Keep("Q:\\c", listing(1));
  FolderListing unlisted;
  given.Keep("Q:\\d", unlisted);
  EXPECT_TRUE(given.Has("Q:\\a"));
  EXPECT_FALSE(given.Has("Q:\\b"));
  EXPECT_TRUE(given.Has("Q:\\c\\"));
  EXPECT_FALSE(given.Has("Q:\\d"));

  ASSERT_TRUE(given.Take("Q:\\a"));
  EXPECT_FALSE(given.Take("Q:\\a"));
  given.Keep("Q:\\b", listing(2));
  EXPECT_TRUE(given.Has("Q:\\b"));
}

}  // namespace
