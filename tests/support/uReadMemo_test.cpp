// The reads a start keeps: kept while the memo lives, forgotten on every
// change through the file system, set aside by FreshReads, never seen by
// another thread or by the next memo.
#include "support/uReadMemo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "support/uFiles.h"
#include "support/uIni.h"
#include "support/uSystem.h"
#include "testing/FaultyFileSystem.h"
#include "testing/ProgramFixture.h"
#include "testing/TempDir.h"

namespace {

using testing_support::FaultyFileSystem;
using testing_support::FsOp;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class ReadMemoTest : public testing::Test {
 protected:
  TempDir dir;
  std::string mapText = "T:=" + dir.host() + ";Z:=/";
  ScopedEnv env{"TAVELIN_DRIVES", mapText.c_str()};
  FaultyFileSystem fs;  // counts what reaches the file system

  static std::string W(const std::string& relative) { return "T:\\" + relative; }
  // Changes a file behind the launcher's back, as the server would.
  void ChangeOutside(const std::string& relative, const std::string& content) {
    dir.Write(relative, content);
  }
};

TEST_F(ReadMemoTest, KeepsEachReadUntilTheMemoEnds) {
  dir.Write("a.ini", "[s]\r\nk=1\r\n");
  testing_support::WriteProgramFixture(dir.host("p.exe"), "2024.1.2.3", "Tavelin");
  {
    const ReadMemo memo;
    EXPECT_TRUE(FileExists(W("a.ini")));
    EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", ""), "1");
    EXPECT_EQ(GetFileVersionText(W("p.exe"), true), "2024.1.2.3");
    std::filesystem::remove(dir.host("a.ini"));
    testing_support::WriteProgramFixture(dir.host("p.exe"), "2025.1.0.0", "Tavelin");
    // The memo answers: the changes outside are not seen during this start.
    EXPECT_TRUE(FileExists(W("a.ini")));
    EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", ""), "1");
    EXPECT_EQ(GetFileVersionText(W("p.exe"), true), "2024.1.2.3");
    EXPECT_EQ(fs.Count(FsOp::kAttributes), 1);
  }
  // The next start sees them.
  const ReadMemo next;
  EXPECT_FALSE(FileExists(W("a.ini")));
  EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "-");
  EXPECT_EQ(GetFileVersionText(W("p.exe"), true), "2025.1.0.0");
}

TEST_F(ReadMemoTest, ChangesThroughTheFileSystemAreSeenAtOnce) {
  dir.Write("cache/copy.exe", "x");
  dir.Write("cache/log.txt", "x");
  const ReadMemo memo;
  EXPECT_TRUE(FileExists(W("cache\\copy.exe")));
  EXPECT_EQ(FindFileSize(W("cache\\log.txt")), 1);
  // An append forgets the file appended to.
  AppendLogLine(W("cache\\log.txt"), "y");
  EXPECT_EQ(FindFileSize(W("cache\\log.txt")), 4);
  EXPECT_TRUE(FileExists(W("cache\\copy.exe")));
  // A delete forgets everything.
  ASSERT_TRUE(FileOperation(0x3, 0x614, W("cache\\copy.exe"), ""));
  EXPECT_FALSE(FileExists(W("cache\\copy.exe")));
  // So does a folder made.
  EXPECT_FALSE(FolderExists(W("neu")));
  ASSERT_TRUE(CreateFolder(W("neu")));
  EXPECT_TRUE(FolderExists(W("neu")));
}

TEST_F(ReadMemoTest, FreshReadsGoToTheFileSystemAndLeaveNothingStale) {
  dir.Write("v.txt", "1");
  const ReadMemo memo;
  EXPECT_EQ(FindFileSize(W("v.txt")), 1);
  EXPECT_NE(&platform::Fs(), &fs);
  {
    const FreshReads fresh;
    // An update run's requests pass no memo at all.
    EXPECT_EQ(&platform::Fs(), &fs);
    ChangeOutside("v.txt", "22");
    EXPECT_EQ(FindFileSize(W("v.txt")), 2);
    ChangeOutside("v.txt", "333");
    EXPECT_EQ(FindFileSize(W("v.txt")), 3);
  }
  // What the update run changed is read afresh after it, then kept again.
  EXPECT_NE(&platform::Fs(), &fs);
  EXPECT_EQ(FindFileSize(W("v.txt")), 3);
  ChangeOutside("v.txt", "4444");
  EXPECT_EQ(FindFileSize(W("v.txt")), 3);
}

TEST_F(ReadMemoTest, OtherThreadsReadTheFileSystemItself) {
  dir.Write("v.txt", "1");
  const ReadMemo memo;
  EXPECT_EQ(FindFileSize(W("v.txt")), 1);
  ChangeOutside("v.txt", "22");
  int32_t seen = 0;
  std::thread([&] { seen = FindFileSize(W("v.txt")); }).join();
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(FindFileSize(W("v.txt")), 1);
}

TEST_F(ReadMemoTest, LookAheadAsksOnceForWhatTheTestsThenFind) {
  dir.MakeDir("a");
  dir.Write("b.txt", "x");
  LookAhead({W("a\\"), W("b.txt")});  // without a memo: nothing
  EXPECT_EQ(fs.Count(FsOp::kAttributes), 0);

  const ReadMemo memo;
  LookAhead({W("a\\"), W("b.txt"), W("fehlt\\"), W("a\\")});
  EXPECT_EQ(fs.Count(FsOp::kAttributes), 3);
  EXPECT_TRUE(FolderExists(W("a\\")));
  EXPECT_TRUE(FileExists(W("b.txt")));
  EXPECT_FALSE(FolderExists(W("fehlt\\")));
  LookAhead({W("b.txt")});
  EXPECT_EQ(fs.Count(FsOp::kAttributes), 3);
}

// The start sequence begins with the settings file as the window read it,
// while the file is still the one that was read; any other file is read
// afresh.
struct CarriedCase {
  const char* name;
  void (*change)(const TempDir& dir);  // done between the two memos
  const char* expected;                // the value the second memo reads
};

void SameSizeSameStamp(const TempDir& dir) {
  const auto stamp = std::filesystem::last_write_time(dir.host("a.ini"));
  dir.Write("a.ini", "[s]\r\nk=2\r\n");
  std::filesystem::last_write_time(dir.host("a.ini"), stamp);
}
void OtherSize(const TempDir& dir) { dir.Write("a.ini", "[s]\r\nk=22\r\n"); }
void OtherStamp(const TempDir& dir) {
  const auto stamp = std::filesystem::last_write_time(dir.host("a.ini"));
  dir.Write("a.ini", "[s]\r\nk=2\r\n");
  std::filesystem::last_write_time(dir.host("a.ini"), stamp + std::chrono::nanoseconds(1));
}
void ReplacedBySameSizeAndStamp(const TempDir& dir) {
  const auto stamp = std::filesystem::last_write_time(dir.host("a.ini"));
  dir.Write("b.tmp", "[s]\r\nk=2\r\n");
  std::filesystem::last_write_time(dir.host("b.tmp"), stamp);
  std::filesystem::rename(dir.host("b.tmp"), dir.host("a.ini"));
}
void Deleted(const TempDir& dir) { std::filesystem::remove(dir.host("a.ini")); }
void MadeAFolder(const TempDir& dir) {
  Deleted(dir);
  dir.MakeDir("a.ini");
}

class CarriedText : public ReadMemoTest, public testing::WithParamInterface<CarriedCase> {};

TEST_P(CarriedText, IsTakenOnlyWhileItsFileIsTheOneRead) {
  dir.Write("a.ini", "[s]\r\nk=1\r\n");
  std::vector<KeptText> texts;
  {
    const ReadMemo creation;
    ASSERT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "1");
    texts = creation.Texts();
  }
  ASSERT_EQ(texts.size(), 1u);
  GetParam().change(dir);
  const ReadMemo start(CarriedReads{texts});
  EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), GetParam().expected);
}

// Within a FreshReads scope a text read before is taken by the same rule.
TEST_P(CarriedText, IsTakenWithinFreshReadsOnlyWhileItsFileIsTheOneRead) {
  dir.Write("a.ini", "[s]\r\nk=1\r\n");
  const FreshReads fresh;
  ASSERT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "1");
  GetParam().change(dir);
  EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarriedText,
    testing::Values(CarriedCase{"Unchanged", [](const TempDir&) {}, "1"},
                    // Nothing tells such an edit apart: it counts as read.
                    CarriedCase{"SameSizeAndStamp", SameSizeSameStamp, "1"},
                    CarriedCase{"OtherSize", OtherSize, "22"},
                    CarriedCase{"OtherStamp", OtherStamp, "2"},
                    CarriedCase{"ReplacedBySameSizeAndStamp", ReplacedBySameSizeAndStamp, "2"},
                    CarriedCase{"Deleted", Deleted, "-"},
                    CarriedCase{"MadeAFolder", MadeAFolder, "-"}),
    [](const testing::TestParamInfo<CarriedCase>& info) { return info.param.name; });

// A FreshReads scope reads a text once and looks at its file at every
// later read; its texts serve no other thread and end with it.
TEST_F(ReadMemoTest, FreshReadsLookAtTheFileForEveryLaterReadOfItsText) {
  dir.Write("a.ini", "[s]\r\nk=1\r\n");
  {
    const FreshReads fresh;
    ASSERT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "1");
    EXPECT_EQ(fs.Count(FsOp::kFindFirst), 0);
    SameSizeSameStamp(dir);
    EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "1");
    EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "1");
    EXPECT_EQ(fs.Count(FsOp::kFindFirst), 2);
    std::string seen;
    std::thread([&] { seen = ReadIniValue(W("a.ini"), "s", "k", "-"); }).join();
    EXPECT_EQ(seen, "2");
  }
  EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "2");
  const FreshReads next;
  EXPECT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "2");
}

// A change through the file system empties the memo: nothing it read
// before is handed on.
TEST_F(ReadMemoTest, TextsReadBeforeAChangeAreNotHandedOn) {
  dir.Write("a.ini", "[s]\r\nk=1\r\n");
  const ReadMemo creation;
  ASSERT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "1");
  ASSERT_TRUE(CreateFolder(W("neu")));
  EXPECT_TRUE(creation.Texts().empty());
  ASSERT_EQ(ReadIniValue(W("a.ini"), "s", "k", "-"), "1");
  EXPECT_EQ(creation.Texts().size(), 1u);
}

}  // namespace
