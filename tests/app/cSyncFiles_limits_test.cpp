// The synchroniser at the limits of the file system: the longest names,
// deep trees and very large folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "SyncFixture.h"

namespace {

using namespace sync_testing;

TEST_F(SyncTest, NamesOf255Bytes) {
  const std::string longName(255, 'n');
  // 127 two-byte letters and one more byte: 255 bytes of UTF-8.
  std::string umlauts;
  for (int i = 0; i < 127; ++i) umlauts += "ä";
  umlauts += "x";
  ASSERT_EQ(umlauts.size(), 255u);
  Write("src/" + longName + "/" + umlauts, "lang");
  Write("src/" + longName + "/" + longName, "lang");
  Write("dst/" + longName + "/" + std::string(255, 'm'), "weg");

  EXPECT_TRUE(Run());
  ExpectMirror();
  EXPECT_EQ(Summary("Anzahl Dateien: "), "2");
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "1");
  EXPECT_EQ(Summary("Fehlende Dateien: "), "0");
}

TEST_F(SyncTest, FoldersHundredLevelsDeep) {
  std::string path = "src";
  for (int level = 1; level <= 100; ++level) {
    path += "/ebene" + std::to_string(level);
    Write(path + "/datei.txt", std::to_string(level));
  }
  EXPECT_TRUE(Run());
  ExpectMirror();
  EXPECT_EQ(Summary("Anzahl Ordner: "), "100");
  EXPECT_EQ(Summary("Anzahl Dateien: "), "100");

  // Surplus removal reaches the bottom as well.
  const std::string bottom = path.substr(4);
  fs::remove(Host(path + "/datei.txt"));
  EXPECT_TRUE(Run());
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "1");
  EXPECT_FALSE(fs::exists(Host("dst/" + bottom + "/datei.txt")));
  ExpectMirror();
}

// A source folder deeper than the host's path limit cannot be listed by
// its path: the run says so instead of passing it over as empty.
TEST_F(SyncTest, SourceFolderBeyondThePathLimit) {
  Write("src/oben.txt", "oben");
  const std::string name(250, 'x');
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(Host("src").c_str()), 0);
  int levels = 0;
  for (size_t length = Host("src").size(); length < 4200; length += name.size() + 1, ++levels) {
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(chdir(name.c_str()), 0);
  }
  { std::ofstream("unten.txt") << "unten"; }
  ASSERT_EQ(chdir(old), 0);
  free(old);

  EXPECT_FALSE(Run());
  EXPECT_EQ(LastLine().rfind("Kopiervorgang mit Fehlern abgeschlossen um ", 0), 0u) << LastLine();
  ASSERT_FALSE(sync_.GetUnreadFolders().empty());
  const std::string unread = sync_.GetUnreadFolders().front().first;
  EXPECT_GT(unread.size(), 4096u - 5);
  EXPECT_EQ(WalkLineSet().count("FEHLER: Ordner konnte nicht gelesen werden: " + unread), 1u);
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/oben.txt")), "oben");
  // The tree is too deep for a removal by full paths.
  EXPECT_EQ(std::system(("rm -rf '" + Host("src") + "' '" + Host("dst") + "'").c_str()), 0);
}

TEST_F(SyncTest, HundredThousandFilesInOneFolder) {
  constexpr int kFiles = 100000;
  MakeDir("src/viele");
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(Host("src/viele/d" + std::to_string(i) + ".txt"));

  EXPECT_TRUE(Run(false));
  EXPECT_EQ(sync_.GetFileCount(), kFiles);
  EXPECT_EQ(sync_.GetUpdatedCount(), kFiles);
  size_t copies = 0;
  for (auto it = fs::directory_iterator(Host("dst/viele")); it != fs::directory_iterator(); ++it)
    ++copies;
  EXPECT_EQ(copies, static_cast<size_t>(kFiles));

  // The second run only finds the one surplus file among them.
  Write("dst/viele/alt.txt", "");
  EXPECT_TRUE(Run(false));
  EXPECT_EQ(sync_.GetFileCount(), kFiles);
  EXPECT_EQ(sync_.GetUpdatedCount(), 0);
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "1");
}

}  // namespace
