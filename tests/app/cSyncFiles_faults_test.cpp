// The synchroniser's failure paths, produced through the fault-injecting
// file system: failed and raising copy attempts, folders that cannot be
// made, surplus entries that cannot be deleted, protocol lines that cannot
// be written.
#include <gtest/gtest.h>

#include <ostream>

#include "SyncFixture.h"
#include "support/uErrors.h"
#include "testing/FaultyFileSystem.h"

namespace {

using namespace sync_testing;
using testing_support::FaultyFileSystem;
using testing_support::FsAction;
using testing_support::FsCall;
using testing_support::FsOp;

// The fixture writes "src/f.txt" and "dst/f.txt", while the protocol names the same files by their
// Q: paths. With this single file in the tree, the expected lines can be constants.
const std::string S = "Q:\\src\\f.txt";
const std::string D = "Q:\\dst\\f.txt";
const std::string kCopy = "Datei kopieren: " + S + " > " + D;
// Source size first, then target size: "neu" has 3 bytes and the older "alt!!" has 5.
const std::string kSize = "Update von Datei 'f.txt' notwendig, da Grösse unterschiedlich ist: 3 <> 5";
const std::string kFirst = "FEHLER: 1. Kopiervorgang fehlgeschlagen von Datei: " + D;
const std::string kRetry = "1 fehlgeschlagene Datei nun wiederholt kopieren...";
// Carries no "FEHLER: " prefix, because a copy that works at the third attempt makes the run a
// success.
const std::string kThird = "Erst im 3. Versuch nach dem Löschen der Datei erfolgreich kopiert: " + D;
const std::string kSecond = "FEHLER: Auch 2. Kopiervorgang fehlgeschlagen von Datei: " + D;
const std::string kNotDeleted =
    "FEHLER: Bisherige Datei konnte vorab nicht gelöscht und somit nicht ersetzt werden: " + D;
// The box and the protocol share this text; the protocol line only puts "FEHLER: " in front. There
// is no blank after the colon, and the comparison is exact.
const std::string kBoxText = "Datei konnte nicht kopiert werden:" + S + " nach " + D;
const std::string kBoxLine = "FEHLER: " + kBoxText;

struct Fault {
  FsOp op;
  FsAction action;
  int times;  // -1: every call
};

// One row of the table: the faults to set, then what the run must report. `lines` is compared in
// order and in full, so an extra line fails the case too. `retried` and `missing` are text because
// they are compared with the summary as it is written.
struct FaultCase {
  const char* name;
  bool oldTarget;  // the target holds an older f.txt of another size
  std::vector<Fault> faults;
  std::vector<std::string> lines;
  bool result;
  std::string retried;
  std::string missing;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Failure messages then show the case name instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class CopyFaultTest : public SyncTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CopyFaultTest, ProtocolCountersBoxAndResult) {
  const FaultCase& c = GetParam();
  Write("src/f.txt", "neu");
  if (c.oldTarget) Write("dst/f.txt", "alt!!", LocalTime(2024, 1, 1, 8, 0, 0));
  // Run() is not handed this object: its faults act on the run merely because it exists, so it
  // must stay alive until Run() has returned.
  FaultyFileSystem faulty;
  for (const Fault& fault : c.faults) faulty.FailOn(fault.op, "f.txt", fault.action, fault.times);

  EXPECT_EQ(Run(), c.result);
  EXPECT_EQ(WalkLines(), c.lines);
  EXPECT_EQ(Summary("Anzahl Dateien: "), "1");
  // A file counts as updated once, whichever attempt succeeded, and not at all if all attempts
  // failed.
  EXPECT_EQ(Summary("Aktualisierte Dateien: "), c.result ? "1" : "0");
  EXPECT_EQ(Summary("Dateien wiederholt kopiert: "), c.retried);
  EXPECT_EQ(Summary("Fehlende Dateien: "), c.missing);
  // The exact time can be expected only because the run under this fixture ends at a fixed time.
  EXPECT_EQ(LastLine(), std::string(c.result ? "Kopiervorgang erfolgreich abgeschlossen um "
                                             : "Kopiervorgang mit Fehlern abgeschlossen um ") +
                            "14.03.2026 09:26:53");
  // After a success the file must not be left in the failed list, even if its first attempt put it
  // up for a retry.
  if (c.result) {
    EXPECT_TRUE(progress_.boxes.empty());
    EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/f.txt")), "neu");
    EXPECT_TRUE(sync_.GetFailedFiles().empty());
  } else {
    // An assertion that ends the test, since the next lines read boxes[0].
    ASSERT_EQ(progress_.boxes.size(), 1u);
    EXPECT_EQ(progress_.boxes[0].text, kBoxText);
    EXPECT_EQ(progress_.boxes[0].flags, 0x10u);
    EXPECT_EQ(progress_.boxes[0].caption, "Fehler beim Kopieren");
    EXPECT_EQ(sync_.GetFailedFiles(), (std::vector<cSyncFiles::PathPair>{{S, D}}));
  }
}

// The first two attempts go through the shell operation, the third deletes an existing target and
// uses CopyFile. The number of shell failures therefore selects the attempt that succeeds: one
// leads to the second, two to the third, and -1 with a failing CopyFile or delete to none.
const Fault kShellFailsOnce{FsOp::kShellFileOperation, FsAction::kFail, 1};
const Fault kShellFailsTwice{FsOp::kShellFileOperation, FsAction::kFail, 2};
const Fault kShellThrowsOnce{FsOp::kShellFileOperation, FsAction::kThrow, 1};
const Fault kShellFails{FsOp::kShellFileOperation, FsAction::kFail, -1};
const Fault kCopyFileFails{FsOp::kCopyFile, FsAction::kFail, -1};
const Fault kCopyFileThrows{FsOp::kCopyFile, FsAction::kThrowOther, -1};
const Fault kDeleteFails{FsOp::kDeleteFile, FsAction::kFail, -1};

// kSecond is expected only where the third attempt fails as well: in ThirdSucceeds both shell
// calls fail, yet kThird follows kRetry directly. An attempt that raises gives the same lines as
// one that reports failure. OldFileCannotBeDeleted sets no CopyFile fault, so the failed delete
// alone is enough to make the file a final failure.
INSTANTIATE_TEST_SUITE_P(
    Table, CopyFaultTest,
    ::testing::Values(
        FaultCase{"FirstSucceeds", false, {}, {kCopy}, true, "0", "0"},
        FaultCase{"SecondSucceeds", false, {kShellFailsOnce}, {kCopy, kFirst, kRetry}, true, "1", "0"},
        FaultCase{"FirstRaisesSecondSucceeds", false, {kShellThrowsOnce}, {kCopy, kFirst, kRetry},
                  true, "1", "0"},
        FaultCase{"ThirdSucceeds", false, {kShellFailsTwice}, {kCopy, kFirst, kRetry, kThird}, true,
                  "1", "0"},
        FaultCase{"SecondRaisesThirdSucceeds", false, {kShellFailsOnce, kShellThrowsOnce},
                  {kCopy, kFirst, kRetry, kThird}, true, "1", "0"},
        FaultCase{"ThirdReplacesTheOldFile", true, {kShellFailsTwice},
                  {kSize, kCopy, kFirst, kRetry, kThird}, true, "1", "0"},
        FaultCase{"AllThreeFail", false, {kShellFails, kCopyFileFails},
                  {kCopy, kFirst, kRetry, kSecond, kBoxLine}, false, "1", "1"},
        FaultCase{"ThirdRaises", false, {kShellFails, kCopyFileThrows},
                  {kCopy, kFirst, kRetry, kSecond, kBoxLine}, false, "1", "1"},
        FaultCase{"OldFileCannotBeDeleted", true, {kShellFails, kDeleteFails},
                  {kSize, kCopy, kFirst, kRetry, kNotDeleted, kSecond, kBoxLine}, false, "1",
                  "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The outcome must come from what the copy reports, not from whether a target file exists
// afterwards; otherwise the partial file would pass as a success with kThird.
TEST_F(SyncTest, ThirdCopyThatReportsFailureFailsEvenWithAFileLeft) {
  Write("src/f.txt", "neu");
  FaultyFileSystem faulty;
  faulty.FailOn(FsOp::kShellFileOperation, "f.txt");
  // The copy leaves a partial file behind and reports failure.
  faulty.hook = [&](const FsCall& call) {
    // kPass from the hook does not cancel the fault set above: the shell copies still fail, which
    // is what brings the run to CopyFile.
    if (call.op != FsOp::kCopyFile) return FsAction::kPass;
    root_.Write("dst/f.txt", "ne");
    return FsAction::kFail;
  };
  EXPECT_FALSE(Run());
  EXPECT_EQ(WalkLines(), (std::vector<std::string>{kCopy, kFirst, kRetry, kSecond, kBoxLine}));
}

TEST_F(SyncTest, TwoFinalFailuresShowOneBoxForTheLastMet) {
  Write("src/a.txt", "a");
  Write("src/b.txt", "b");
  FaultyFileSystem faulty;
  // The name is matched as a part of the path, so this one fault covers both files. The CopyFile
  // fault below names no file and applies to both as well.
  faulty.FailOn(FsOp::kShellFileOperation, ".txt");
  faulty.FailOn(FsOp::kCopyFile);

  EXPECT_FALSE(Run());
  // The expected box text is built from this list instead of naming a.txt or b.txt, so the test
  // holds whichever of them the folder listing gives first.
  const std::vector<cSyncFiles::PathPair> failed = sync_.GetFailedFiles();
  ASSERT_EQ(failed.size(), 2u);
  ASSERT_EQ(progress_.boxes.size(), 1u);
  // The retry pass runs backwards: the file whose first attempt failed last
  // is the first final failure.
  EXPECT_EQ(progress_.boxes[0].text,
            "Datei konnte nicht kopiert werden:" + failed[1].first + " nach " + failed[1].second);
  const std::vector<std::string> lines = WalkLines();
  // rfind with position 0 can match only at the start of the line, so this counts lines beginning
  // with the prefix.
  const auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  // Each file gets its own line for the failed retry, but the box and its protocol line come once
  // for the whole run.
  EXPECT_EQ(count("FEHLER: Auch 2. Kopiervorgang fehlgeschlagen von Datei: "), 2);
  EXPECT_EQ(count("FEHLER: Datei konnte nicht kopiert werden:"), 1);
  EXPECT_EQ(count("2 fehlgeschlagene Datei nun wiederholt kopieren..."), 1);
  EXPECT_EQ(Summary("Dateien wiederholt kopiert: "), "2");
  EXPECT_EQ(Summary("Fehlende Dateien: "), "2");
}

// A folder that cannot be made, with a TAB in its name: the walk still goes
// into it, every file fails on its own, and the list entries keep the name.
TEST_F(SyncTest, FolderThatCannotBeCreated) {
  // The \t here is a real TAB between "s" and "ub", not a path separator.
  const std::string name = "s\tub";
  Write("src/" + name + "/a.txt", "a");
  FaultyFileSystem faulty;
  faulty.FailOn(FsOp::kMakeFolder, name);
  // The folder name is part of the path of a.txt, so naming the folder makes every copy attempt of
  // the file inside it fail too.
  faulty.FailOn(FsOp::kShellFileOperation, name);
  faulty.FailOn(FsOp::kCopyFile, name);

  EXPECT_FALSE(Run());
  const std::string s = "Q:\\src\\" + name;
  const std::string t = "Q:\\dst\\" + name;
  EXPECT_EQ(WalkLines(),
            (std::vector<std::string>{
                "FEHLER: Neuer Ordner konnte nicht angelegt werden: " + t,
                "Datei kopieren: " + s + "\\a.txt > " + t + "\\a.txt",
                "FEHLER: 1. Kopiervorgang fehlgeschlagen von Datei: " + t + "\\a.txt",
                "1 fehlgeschlagene Datei nun wiederholt kopieren...",
                "FEHLER: Auch 2. Kopiervorgang fehlgeschlagen von Datei: " + t + "\\a.txt",
                "FEHLER: Datei konnte nicht kopiert werden:" + s + "\\a.txt nach " + t + "\\a.txt"}));
  EXPECT_EQ(sync_.GetMissingFolders(), (std::vector<cSyncFiles::PathPair>{{s, t}}));
  EXPECT_EQ(sync_.GetFailedFiles(),
            (std::vector<cSyncFiles::PathPair>{{s + "\\a.txt", t + "\\a.txt"}}));
  // The same folder appears in both counters: the attempt to make it counts as new, and its
  // failure counts as missing.
  EXPECT_EQ(Summary("Neu erstellte Ordner: "), "1");
  EXPECT_EQ(Summary("Fehlende Ordner: "), "1");
  EXPECT_EQ(Summary("Fehlende Dateien: "), "1");
}

// A source folder that cannot be listed looked empty: nothing copied from
// it, no error, and a run reported as successful.
TEST_F(SyncTest, SourceFolderThatCannotBeListed) {
  Write("src/a.txt", "a");
  Write("src/sub/b.txt", "b");
  Write("dst/sub/alt.txt", "bleibt");
  FaultyFileSystem faulty;
  // Taken for empty, the source folder would make dst/sub/alt.txt surplus and have it deleted. The
  // fault has no limit of one call, so listing the folder again does not help either.
  faulty.FailOn(FsOp::kList, "Q:\\src\\sub");
  EXPECT_FALSE(Run());
  // Only the presence of this line is checked, since the order of a.txt and sub depends on the
  // listing.
  EXPECT_EQ(WalkLineSet().count("FEHLER: Ordner konnte nicht gelesen werden: Q:\\src\\sub"), 1u);
  EXPECT_EQ(LastLine().rfind("Kopiervorgang mit Fehlern abgeschlossen um ", 0), 0u) << LastLine();
  ASSERT_EQ(sync_.GetUnreadFolders().size(), 1u);
  EXPECT_EQ(sync_.GetUnreadFolders()[0],
            cSyncFiles::PathPair("Q:\\src\\sub", "Q:\\dst\\sub"));
  // Its target folder is left as it was; the rest of the tree is mirrored.
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/sub/alt.txt")), "bleibt");
  EXPECT_FALSE(fs::exists(Host("dst/sub/b.txt")));
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/a.txt")), "a");

  // The top folder itself.
  faulty.ClearFaults();
  // This text is also part of the path of sub, so the fault is limited to one call: the first
  // listing, that of the top folder.
  faulty.FailOn(FsOp::kList, "Q:\\src\\", FsAction::kFail, 1);
  EXPECT_FALSE(Run());
  EXPECT_EQ(WalkLineSet().count("FEHLER: Ordner konnte nicht gelesen werden: Q:\\src"), 1u);
  // The copy made by the first run must survive: an unreadable top folder must not empty the
  // target.
  EXPECT_TRUE(fs::exists(Host("dst/a.txt")));

  // Without faults the same object succeeds, so the unread folders of an earlier run must not
  // carry over.
  faulty.ClearFaults();
  EXPECT_TRUE(Run());
  EXPECT_TRUE(sync_.GetUnreadFolders().empty());
}

TEST_F(SyncTest, SurplusEntriesThatCannotBeDeleted) {
  Write("src/keep.txt", "k");
  Write("dst/keep.txt", "k");
  Write("dst/alt.txt", "x");
  Write("dst/altordner/x.txt", "x");
  Write("dst/wirft.txt", "x");
  FaultyFileSystem faulty;
  // Matches both alt.txt and altordner, but not keep.txt, which is the same on both sides and
  // needs no copy.
  faulty.FailOn(FsOp::kShellFileOperation, "alt");
  faulty.FailOn(FsOp::kShellFileOperation, "wirft", FsAction::kThrow);

  // A failed delete goes unnoticed; one that raises is passed over.
  EXPECT_TRUE(Run());
  // Compared as a set, as the order of deletions follows the listing. wirft.txt has no line and is
  // not counted, because the raise comes before either happens.
  EXPECT_EQ(WalkLineSet(),
            (std::multiset<std::string>{
                "Überzählige Datei gelöscht: Q:\\dst\\alt.txt",
                "Überzähliger Ordner mit Inhalt gelöscht: Q:\\dst\\altordner"}));
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "1");
  EXPECT_EQ(Summary("Alte Ordner gelöscht: "), "1");
  EXPECT_TRUE(fs::exists(Host("dst/alt.txt")));
  EXPECT_TRUE(fs::exists(Host("dst/altordner/x.txt")));
  EXPECT_TRUE(fs::exists(Host("dst/wirft.txt")));
}

TEST_F(SyncTest, ProtocolLinesThatCannotBeWrittenAreLost) {
  Write("src/a.txt", "a");
  FaultyFileSystem faulty;
  // For an append, the call's target holds the text of the line, so the hook can drop the copy
  // line alone and let the others through.
  faulty.hook = [](const FsCall& call) {
    return call.op == FsOp::kAppendToFile && call.target.rfind("Datei kopieren: ", 0) == 0
               ? FsAction::kFail
               : FsAction::kPass;
  };
  // A lost line neither raises nor changes the result: the file is still copied and counted.
  EXPECT_TRUE(Run());
  EXPECT_TRUE(WalkLines().empty());
  EXPECT_EQ(Summary("Aktualisierte Dateien: "), "1");
  EXPECT_EQ(Protocol().size(), 16u);
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/a.txt")), "a");
}

// Unlike a raise while deleting a surplus file, which is passed over, one at the old protocol
// leaves Synchronize and reaches the caller.
TEST_F(SyncTest, OldProtocolThatRaisesOnDeleteEndsTheRun) {
  Write("dst/Cache_Protokoll.txt", "alt\r\n");
  FaultyFileSystem faulty;
  faulty.FailOn(FsOp::kShellFileOperation, "Cache_Protokoll.txt", FsAction::kThrow);
  EXPECT_THROW(Run(), Exception);
}

}  // namespace
