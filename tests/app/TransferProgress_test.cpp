#include "app/TransferProgress.h"

#include <gtest/gtest.h>

namespace {

TEST(TransferProgress, FractionIsTheMeanOfFilesAndBytes) {
  struct Case {
    TransferProgress progress;
    double fraction;
  };
  const Case cases[] = {
      {{0, 4000, 0, 200}, 0.0},
      {{4000, 4000, 200, 200}, 1.0},
      {{1000, 4000, 150, 200}, 0.5},  // many small files behind, big ones done
      {{3000, 4000, 0, 200}, 0.375},
      {{5000, 4000, 300, 200}, 1.0},  // beyond the totals: a tree that grew
      {{10, 20, 0, 0}, 0.5},          // no bytes: files alone
      {{0, 0, 0, 0}, 0.0},            // no totals known yet
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(TransferFraction(c.progress), c.fraction)
        << c.progress.filesDone << "/" << c.progress.filesTotal;
}

TEST(TransferProgress, TextGivesFilesAndMegabytesInGerman) {
  EXPECT_EQ(TransferText({1234, 4000, 59'035'238, 240'123'456}),
            "1.234 von 4.000 Dateien, 56,3 von 229,0 MB");
  EXPECT_EQ(TransferText({0, 1, 0, 1023}), "0 von 1 Datei, 0,0 von 0,0 MB");
  EXPECT_EQ(TransferText({1'000'000, 2'500'000, 1'500'000'000'000, 1'500'000'000'000}),
            "1.000.000 von 2.500.000 Dateien, 1.430.511,5 von 1.430.511,5 MB");
}

}  // namespace
