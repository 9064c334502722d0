// A synchroniser run on the dry-run file system: it lists what a real run
// does and leaves the target as it was.
#include "app/DryRunFileSystem.h"

#include <gtest/gtest.h>

#include <set>

#include "SyncFixture.h"

namespace {

using namespace sync_testing;
using Kind = DryRunChange::Kind;

std::string Text(const DryRunChange& change) {
  switch (change.kind) {
    case Kind::kCopy:
      return "copy " + change.source + " > " + change.path;
    case Kind::kDeleteFile:
      return "delete file " + change.path;
    case Kind::kDeleteLink:
      return "delete link " + change.path;
    case Kind::kDeleteFolder:
      return "delete folder " + change.path;
    case Kind::kCreateFolder:
      return "create folder " + change.path;
  }
  return {};
}

std::multiset<std::string> Texts(const std::vector<DryRunChange>& changes) {
  std::multiset<std::string> texts;
  for (const DryRunChange& change : changes) texts.insert(Text(change));
  return texts;
}

class DryRunTest : public SyncTest {
 protected:
  // A target with every kind of difference to its source.
  void MakeTrees() {
    Write("src/gleich.txt", "gleich");
    Write("dst/gleich.txt", "gleich");
    Write("src/neu.txt", "neu");
    Write("src/groesse.txt", "laenger");
    Write("dst/groesse.txt", "kurz");
    Write("src/zeit.txt", "zeit", LocalTime(2025, 6, 11, 8, 0, 0));
    Write("dst/zeit.txt", "zeit");
    Write("src/ordner/drin.txt", "drin");
    Write("dst/ordner/ueber.txt", "ueberzaehlig");
    Write("src/neuer ordner/tief/x.bin", "x");
    MakeDir("src/leer");
    Write("dst/alt/inhalt/y.txt", "alt");
    Write("dst/alt.txt", "alt");
    // Links in the target are replaced: the one where the source has a
    // folder by a new folder, whose content is copied and never looked for
    // behind the link.
    Write("draussen/verweis/v.txt", "v");
    Write("src/verweis/v.txt", "v");
    fs::create_directory_symlink(Host("draussen/verweis"), Host("dst/verweis"));
    Write("src/dateiverweis.txt", "d");
    fs::create_symlink(Host("draussen/verweis/v.txt"), Host("dst/dateiverweis.txt"));
    Write("dst/Cache_Protokoll.txt", "altes Protokoll\r\n");
  }
};

TEST_F(DryRunTest, ListsTheChangesAndChangesNothing) {
  MakeTrees();
  const auto before = Snapshot(Host(""));
  platform::FileSystem* const real = &platform::Fs();
  std::vector<DryRunChange> changes;
  {
    DryRunFileSystem dryRun;
    EXPECT_TRUE(Run(false));
    changes = dryRun.Changes();
  }
  EXPECT_EQ(Snapshot(Host("")), before);
  EXPECT_EQ(&platform::Fs(), real);

  const std::multiset<std::string> expected = {
      "delete file Q:\\dst\\Cache_Protokoll.txt",
      "copy Q:\\src\\neu.txt > Q:\\dst\\neu.txt",
      "copy Q:\\src\\groesse.txt > Q:\\dst\\groesse.txt",
      "copy Q:\\src\\zeit.txt > Q:\\dst\\zeit.txt",
      "copy Q:\\src\\ordner\\drin.txt > Q:\\dst\\ordner\\drin.txt",
      "delete file Q:\\dst\\ordner\\ueber.txt",
      "create folder Q:\\dst\\neuer ordner",
      "create folder Q:\\dst\\neuer ordner\\tief",
      "copy Q:\\src\\neuer ordner\\tief\\x.bin > Q:\\dst\\neuer ordner\\tief\\x.bin",
      "create folder Q:\\dst\\leer",
      "delete folder Q:\\dst\\alt",
      "delete file Q:\\dst\\alt.txt",
      "delete link Q:\\dst\\verweis",
      "create folder Q:\\dst\\verweis",
      "copy Q:\\src\\verweis\\v.txt > Q:\\dst\\verweis\\v.txt",
      "delete link Q:\\dst\\dateiverweis.txt",
      "copy Q:\\src\\dateiverweis.txt > Q:\\dst\\dateiverweis.txt",
  };
  EXPECT_EQ(Texts(changes), expected);
}

// The dry run takes the decisions of the real run: the copies and deletions
// it lists are those the real run then records in its protocol, and the
// counts of both summaries agree.
TEST_F(DryRunTest, ListsWhatTheRealRunThenDoes) {
  MakeTrees();
  std::vector<DryRunChange> changes;
  std::vector<std::string> drySummary;
  {
    DryRunFileSystem dryRun;
    Run(false);
    changes = dryRun.Changes();
    drySummary = sync_.GetSummaryLines();
  }
  EXPECT_TRUE(Run(true));
  ExpectMirror();
  std::multiset<std::string> listed, done;
  for (const DryRunChange& change : changes)
    if (change.kind != Kind::kCreateFolder && change.kind != Kind::kDeleteLink &&
        change.path != "Q:\\dst\\Cache_Protokoll.txt")
      listed.insert(Text(change));
  for (const std::string& line : WalkLines()) {
    if (line.rfind("Datei kopieren: ", 0) == 0) done.insert("copy " + line.substr(16));
    if (line.rfind("Überzählige Datei gelöscht: ", 0) == 0)
      done.insert("delete file " + line.substr(std::string("Überzählige Datei gelöscht: ").size()));
    if (line.rfind("Überzähliger Ordner mit Inhalt gelöscht: ", 0) == 0)
      done.insert("delete folder " +
                  line.substr(std::string("Überzähliger Ordner mit Inhalt gelöscht: ").size()));
  }
  EXPECT_EQ(listed, done);
  const std::vector<std::string> realSummary = sync_.GetSummaryLines();
  ASSERT_EQ(drySummary.size(), realSummary.size());
  EXPECT_EQ(std::vector<std::string>(drySummary.begin(), drySummary.end() - 1),
            std::vector<std::string>(realSummary.begin(), realSummary.end() - 1));
}

// Folders the run makes are there for the rest of the run, and what it
// removed is gone, also below a removed folder.
TEST(DryRunFileSystem, AnswersAsIfTheChangesWereMade) {
  testing_support::TempDir dir;
  dir.Write("alt/tief/datei.txt", "x");
  dir.Write("bleibt.txt", "y");
  testing_support::ScopedEnv drives("TAVELIN_DRIVES", ("Q:=" + dir.host()).c_str());
  DryRunFileSystem dryRun;
  platform::FileSystem& fs = platform::Fs();
  ASSERT_EQ(&fs, &dryRun);

  EXPECT_FALSE(fs.MakeFolder("Q:\\neu\\tiefer"));  // its parent is not there yet
  EXPECT_TRUE(fs.MakeFolder("Q:\\neu"));
  EXPECT_FALSE(fs.MakeFolder("Q:\\neu"));
  EXPECT_TRUE(fs.MakeFolder("Q:\\neu\\tiefer"));
  EXPECT_EQ(fs.Attributes("Q:\\neu\\"), platform::kAttrDirectory);
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, 0, "Q:\\bleibt.txt", "Q:\\neu\\kopie.txt"), 0);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(fs.List("Q:\\neu\\", "*.*", entries, platform::ListDetail::kDetails));
  std::set<std::pair<std::string, bool>> listed;
  for (const platform::DirEntry& entry : entries) listed.insert({entry.name, entry.isDirectory});
  EXPECT_EQ(listed, (std::set<std::pair<std::string, bool>>{{"kopie.txt", false}, {"tiefer", true}}));

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, 0, "Q:\\alt", ""), 0);
  EXPECT_EQ(fs.Attributes("Q:\\alt"), std::nullopt);
  EXPECT_EQ(fs.FindFirst("Q:\\alt\\tief\\datei.txt"), std::nullopt);
  EXPECT_FALSE(fs.List("Q:\\alt\\tief", "*.*", entries, platform::ListDetail::kDetails));
  EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, 0, "Q:\\alt", ""), 0);
  ASSERT_TRUE(fs.List("Q:\\", "*.*", entries, platform::ListDetail::kDetails));
  listed.clear();
  for (const platform::DirEntry& entry : entries) listed.insert({entry.name, entry.isDirectory});
  EXPECT_EQ(listed, (std::set<std::pair<std::string, bool>>{{"bleibt.txt", false}, {"neu", true}}));
  EXPECT_FALSE(fs.DeleteFile("Q:\\neu"));  // a folder, not a file

  // Nothing of it reached the disk.
  EXPECT_TRUE(fs::exists(dir.host("alt/tief/datei.txt")));
  EXPECT_FALSE(fs::exists(dir.host("neu")));
  EXPECT_EQ(Texts(dryRun.Changes()),
            (std::multiset<std::string>{"create folder Q:\\neu", "create folder Q:\\neu\\tiefer",
                                        "copy Q:\\bleibt.txt > Q:\\neu\\kopie.txt",
                                        "delete folder Q:\\alt"}));
}

}  // namespace
