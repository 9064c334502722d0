// The reads begun when the launcher starts: a start that begins its memo
// with them takes each answer only by the memo's rules.
#include "app/mEarlyReads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "app/mApp.h"
#include "support/uReadMemo.h"
#include "testing/Installation.h"

namespace {

using testing_support::Installation;

const char* const kProgramA = "Zelvatversion_A\\Tavelin_Zelvat.exe";

// All the early reads, as the window and the start sequence take them.
CarriedReads TakeAll(EarlyReads& early) {
  CarriedReads reads = early.TakeForWindow();
  reads.Add(early.TakeForStart());
  return reads;
}

TEST(EarlyReadsTest, AProgramChangedAfterTheReadsIsReadAfresh) {
  Installation inst;
  inst.AddProgram(kProgramA, "2024.1.1.0");
  CarriedReads reads;
  {
    EarlyReads early;
    reads = TakeAll(early);
  }
  EXPECT_FALSE(reads.resources.empty());
  {
    const ReadMemo start(reads);
    EXPECT_EQ(GetCurrentProgramPath(), inst.Win(kProgramA));
    EXPECT_EQ(GetProgramVersionText(inst.Win(kProgramA)), "2024.1.1");
  }
  // A new version put on the server in between, of the same size.
  const auto stamp = std::filesystem::last_write_time(inst.Host(kProgramA));
  inst.AddProgram(kProgramA, "2025.1.1.0");
  std::filesystem::last_write_time(inst.Host(kProgramA), stamp + std::chrono::seconds(1));
  const ReadMemo start(reads);
  EXPECT_EQ(GetProgramVersionText(inst.Win(kProgramA)), "2025.1.1");
}

// The version of an ignored program is read beside the look for its
// marker, but it is not carried into the start.
TEST(EarlyReadsTest, AnIgnoredProgramsVersionIsNotCarried) {
  Installation inst;
  const char* const kProgramB = "Zelvatversion_B\\Tavelin_Zelvat.exe";
  inst.AddProgram(kProgramA, "2024.1.1.0");
  inst.AddFile("Zelvatversion_A\\Ignorieren.txt", "");
  inst.AddProgram(kProgramB, "2024.2.1.0");
  EarlyReads early;
  const CarriedReads reads = TakeAll(early);
  ASSERT_EQ(reads.resources.size(), 1u);
  EXPECT_EQ(reads.resources[0].path, inst.Win(kProgramB));
  ASSERT_TRUE(reads.resources[0].resource.has_value());
}

TEST(EarlyReadsTest, TakenOnceEach) {
  Installation inst;
  inst.AddFile("Tavelin Zelvat.ini", "[application]\r\nenv=4\r\n");
  EarlyReads early;
  EXPECT_EQ(early.TakeForWindow().texts.size(), 1u);
  EXPECT_TRUE(early.TakeForWindow().texts.empty());
  early.TakeForStart();
  EXPECT_TRUE(early.TakeForStart().attributes.empty());
}

}  // namespace
