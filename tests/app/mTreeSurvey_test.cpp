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

}  // namespace
