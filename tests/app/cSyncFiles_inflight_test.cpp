// Many copies in flight against one copy after the other: the same tree
// (new, changed and unchanged files, surplus files and folders, and files
// that fail in different ways) gives the same protocol, byte for byte, the
// same counters, lists, error box, captions and pumps, and the same target.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "SyncFixture.h"
#include "testing/FaultyFileSystem.h"

namespace {

using namespace sync_testing;
using testing_support::FaultyFileSystem;
using testing_support::FsAction;
using testing_support::FsCall;
using testing_support::FsOp;

class InFlightTest : public SyncTest, public ::testing::WithParamInterface<int> {
 protected:
  void MakeTrees() {
    fs::remove_all(Host("src"));
    fs::remove_all(Host("dst"));
    MakeDir("src");
    MakeDir("dst");
    for (int i = 0; i < 120; ++i) {
      const std::string folder = i % 3 == 0 ? "src/" : i % 3 == 1 ? "src/a/" : "src/a/b/";
      Write(folder + "neu" + std::to_string(i) + ".dat", std::string(i * 997 % 60000, 'n'));
    }
    for (int i = 0; i < 200; ++i) {
      const std::string name = "a/gleich" + std::to_string(i) + ".txt";
      Write("src/" + name, "gleich");
      Write("dst/" + name, "gleich");
    }
    Write("src/groesse.txt", "neuer Inhalt");
    Write("dst/groesse.txt", "alt");
    Write("src/a/zeit.txt", "zeit", LocalTime(2025, 6, 10, 12, 0, 0));
    Write("dst/a/zeit.txt", "zeit", LocalTime(2024, 1, 2, 3, 4, 6));
    Write("dst/alt.txt", "weg");
    Write("dst/altordner/x.txt", "weg");
    Write("dst/a/b/weg.txt", "weg");
    // A source file that cannot be read, one that vanishes before it is
    // copied, and one whose name is taken by a folder in the target.
    Write("src/a/gesperrt.txt", "g");
    Write("src/a/b/fluechtig.txt", "f");
    Write("src/klemmt.txt", "k");
    Write("dst/klemmt.txt/innen.txt", "i");
  }

  RunRecord RunWith(int inFlight) {
    MakeTrees();
    FaultyFileSystem faulty;
    faulty.FailOn(FsOp::kShellFileOperation, "gesperrt.txt");
    faulty.FailOn(FsOp::kCopyFile, "gesperrt.txt");
    faulty.hook = [&](const FsCall& call) {
      if (call.op != FsOp::kShellFileOperation || call.operation != platform::kFoCopy)
        return FsAction::kPass;
      if (call.source.find("fluechtig.txt") != std::string::npos)
        fs::remove(Host("src/a/b/fluechtig.txt"));
      // Copies that take a while keep the window full, so that the walk
      // runs ahead of the results.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return FsAction::kPass;
    };
    RecordingProgress progress;
    sync_ = cSyncFiles();
    sync_.Reset(&progress);
    sync_.SetFilesInFlight(inFlight);
    RunRecord r;
    r.result = sync_.Synchronize(kSrc, kDst, true);
    Record(r, progress);
    return r;
  }
};

TEST_P(InFlightTest, SameRecordAsOneCopyAfterTheOther) {
  const RunRecord one = RunWith(1);
  // The tree shows what it should: every kind of line is there.
  ASSERT_FALSE(one.result);
  EXPECT_EQ(one.files, 120 + 200 + 5);
  EXPECT_EQ(one.updated, 120 + 2);
  EXPECT_EQ(one.failed.size(), 3u);
  ASSERT_EQ(one.boxes.size(), 1u);
  for (const char* part : {"Grösse unterschiedlich", "Zeitstempel unterschiedlich",
                           "Überzählige Datei gelöscht", "Überzähliger Ordner mit Inhalt",
                           "FEHLER: 1. Kopiervorgang", "FEHLER: Auch 2. Kopiervorgang"})
    EXPECT_NE(one.protocol.find(part), std::string::npos) << part;
  EXPECT_GT(one.captions.size(), 100u);

  const RunRecord many = RunWith(GetParam());
  ExpectSameRecord(many, one);
}

INSTANTIATE_TEST_SUITE_P(Counts, InFlightTest, ::testing::Values(2, 8, 32));

}  // namespace
