// The synchroniser at the limits of the file system: the longest names,
// deep trees and very large folders.
#include <gtest/gtest.h>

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
