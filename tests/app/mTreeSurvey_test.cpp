#include "app/mTreeSurvey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "SyncFixture.h"
#include "testing/FaultyFileSystem.h"

namespace {

using sync_testing::SyncTest;
using testing_support::FaultyFileSystem;
using testing_support::FsOp;

class TreeSurveyTest : public SyncTest {
 protected:
  // A tree of 3 files, 10 bytes, in nested folders, with a link to a
  // sibling folder (walked like a folder) and one back up to the top
  // (left out, or the walk would never end).
  TreeSurveyTest() {
    Write("src/a.txt", "aaaa");
    Write("src/teil/b.txt", "bbb");
    Write("src/teil/tief/c.txt", "cc");
    Write("src/anderer/d.txt", "d");
    std::filesystem::create_directory_symlink("../anderer", Host("src/teil/verweis"));
    std::filesystem::create_directory_symlink("../..", Host("src/teil/tief/hinauf"));
  }
  uint64_t Fingerprint() {
    const std::optional<TreeSurvey> survey = SurveyTree(kSrc, 0);
    EXPECT_TRUE(survey);
    return survey ? survey->fingerprint : 0;
  }
};

TEST_F(TreeSurveyTest, CountsTheFilesAndBytesTheSynchroniserCopies) {
  const std::optional<TreeSurvey> survey = SurveyTree(kSrc, 0);
  ASSERT_TRUE(survey);
  EXPECT_EQ(survey->files, 5);  // d.txt twice: in its folder and behind the link
  EXPECT_EQ(survey->bytes, 4 + 3 + 2 + 1 + 1);
  // The synchroniser meets the same files.
  ASSERT_TRUE(Run());
  EXPECT_EQ(sync_.GetFileCount(), survey->files);

  // A folder with the identity to skip (a cache folder inside the source)
  // is left out.
  const std::optional<platform::DirEntry> teil = platform::Fs().FindFirst(kSrc + "\\teil");
  ASSERT_TRUE(teil);
  const std::optional<TreeSurvey> skipped = SurveyTree(kSrc, teil->fileId);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->files, 2);
  EXPECT_EQ(skipped->bytes, 5);
}

// Every change a copy would act on changes the fingerprint; surveying an
// unchanged tree again, listed in another order, does not.
TEST_F(TreeSurveyTest, FingerprintFollowsEveryChange) {
  const uint64_t before = Fingerprint();
  EXPECT_EQ(Fingerprint(), before);
  const std::function<void()> changes[] = {
      [&] { Write("src/teil/tief/c.txt", "cc!"); },  // size
      [&] { Write("src/teil/tief/c.txt", "cc", sync_testing::LocalTime(2025, 6, 10, 12, 0, 4)); },
      [&] { std::filesystem::rename(Host("src/a.txt"), Host("src/teil/a.txt")); },  // moved
      [&] { MakeDir("src/teil/tief/neu"); },                                          // a folder
  };
  uint64_t last = before;
  for (const auto& change : changes) {
    change();
    const uint64_t now = Fingerprint();
    EXPECT_NE(now, last);
    EXPECT_NE(now, before);
    last = now;
  }
}

TEST_F(TreeSurveyTest, AFolderThatCannotBeListedGivesNoSurvey) {
  FaultyFileSystem fs;
  fs.FailOn(FsOp::kList, "tief");
  EXPECT_EQ(SurveyTree(kSrc, 0), std::nullopt);
}

// The comparison after a pass: a mirror made by the synchroniser matches,
// and each thing a run would act on is one difference, while what the copy
// rule lets pass (a time stamp one two-second step off) and the cache's
// own files are none.
TEST_F(TreeSurveyTest, ComparisonFindsWhatARunWouldChange) {
  Write("src/e.txt", "eeee", sync_testing::LocalTime(2025, 6, 10, 12, 0, 2));
  ASSERT_TRUE(Run());
  Write("dst/Cache_Sperrdatei_Tavelin_Zelvat.txt", "lock");
  Write("dst/teil/Cache_Information_Tavelin_Zelvat.txt", "info");
  EXPECT_TRUE(CompareTrees(kSrc, kDst, 0).Matches());
  Write("dst/e.txt", "eeee", sync_testing::LocalTime(2025, 6, 10, 12, 0, 0));
  EXPECT_TRUE(CompareTrees(kSrc, kDst, 0).Matches());
  EXPECT_EQ(CompareTrees(kSrc, kDst, 0).files, 6);

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"size", [&] { Write("dst/teil/tief/c.txt", "c"); }},
      {"stamp", [&] { Write("dst/e.txt", "eeee", sync_testing::LocalTime(2025, 6, 10, 12, 0, 6)); }},
      {"file missing", [&] { std::filesystem::remove(Host("dst/anderer/d.txt")); }},
      {"file behind a link missing", [&] { std::filesystem::remove(Host("dst/teil/verweis/d.txt")); }},
      {"folder missing", [&] { std::filesystem::remove_all(Host("dst/teil/tief")); }},
      {"surplus file", [&] { Write("dst/teil/alt.txt", "x"); }},
      {"surplus folder", [&] { MakeDir("dst/alt"); }},
      {"protocol below the top", [&] { Write("dst/teil/Cache_Protokoll.txt", "x"); }},
      {"old spelling", [&] { Write("dst/A.txt", "aaaa"); }},
      {"link where a folder is", [&] {
         std::filesystem::remove_all(Host("dst/anderer"));
         std::filesystem::create_directory_symlink(Host("src/anderer"), Host("dst/anderer"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const TreeComparison differs = CompareTrees(kSrc, kDst, 0);
    EXPECT_TRUE(differs.complete);
    EXPECT_EQ(differs.differences, 1);
    ASSERT_TRUE(Run());
    EXPECT_TRUE(CompareTrees(kSrc, kDst, 0).Matches());
  }
}

// A name the source spells in other letter case is the same file where
// both names lead to one entry of the copy (as on a target that ignores
// letter case; here two links of one file).
TEST_F(TreeSurveyTest, ComparisonTakesAnotherSpellingOfTheSameEntry) {
  ASSERT_TRUE(Run());
  std::filesystem::rename(Host("dst/a.txt"), Host("dst/A.txt"));
  EXPECT_EQ(CompareTrees(kSrc, kDst, 0).differences, 2);  // a.txt missing, A.txt surplus
  std::filesystem::create_hard_link(Host("dst/A.txt"), Host("dst/a.txt"));
  EXPECT_TRUE(CompareTrees(kSrc, kDst, 0).Matches());
  // Another name for the same file is no spelling of a source name.
  std::filesystem::create_hard_link(Host("dst/a.txt"), Host("dst/b.txt"));
  EXPECT_EQ(CompareTrees(kSrc, kDst, 0).differences, 1);
}

// A source file that differs is named with what it looked like, for the
// run to tell a file that keeps changing; a folder of either tree that
// cannot be listed makes the comparison incomplete, never a match.
TEST_F(TreeSurveyTest, ComparisonNamesDifferingFilesAndUnlistedFolders) {
  ASSERT_TRUE(Run());
  Write("src/teil/b.txt", "bbbbb");
  const TreeComparison differs = CompareTrees(kSrc, kDst, 0);
  ASSERT_EQ(differs.differing.size(), 1u);
  EXPECT_EQ(differs.differing[0].path, kSrc + "\\teil\\b.txt");
  EXPECT_EQ(differs.differing[0].state.size, 5u);
  ASSERT_TRUE(Run());
  for (const char* folder : {"src\\teil\\tief", "dst\\anderer"}) {
    FaultyFileSystem fs;
    fs.FailOn(FsOp::kList, folder);
    const TreeComparison unlisted = CompareTrees(kSrc, kDst, 0);
    EXPECT_FALSE(unlisted.complete) << folder;
    EXPECT_FALSE(unlisted.Matches()) << folder;
    EXPECT_EQ(unlisted.unlisted.size(), 1u) << folder;
  }
}

}  // namespace
