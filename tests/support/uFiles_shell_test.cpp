/*
 * Checks how ShellOpen and OpenInExplorer turn the starter's result code into true or false. A
 * RecordingStarter stands in for the real start, returns the code set by SetResult and keeps the
 * file and parameters of each call.
 */
#include "support/uFiles.h"

#include <gtest/gtest.h>

#include "platform/pathmap.h"
#include "testing/RecordingStarter.h"
#include "testing/TempDir.h"

namespace {

using testing_support::RecordingStarter;

TEST(ShellOpen, SucceedsOnlyAboveThirtyTwo) {
  RecordingStarter starter;
  const struct {
    int result;
    bool expected;
  } cases[] = {{33, true}, {42, true}, {32, false}, {2, false}, {0, false}, {-1, true}};
  // 32 is the last failing value and 33 the first success. -1 counts as success too, just as it
  // would in an unsigned comparison, where it is 0xFFFFFFFF.
  for (const auto& c : cases) {
    starter.SetResult(c.result);
    EXPECT_EQ(ShellOpen("C:\\Tavelin\\Tavelin_Zelvat.exe", "/cache"), c.expected) << c.result;
  }
  ASSERT_EQ(starter.calls().size(), std::size(cases));
  EXPECT_EQ(starter.calls()[0].file, "C:\\Tavelin\\Tavelin_Zelvat.exe");
  EXPECT_EQ(starter.calls()[0].parameters, "/cache");
}

TEST(OpenInExplorer, StartsTheExplorerOnlyForAnExistingFolder) {
  testing_support::ScopedEnv drives("TAVELIN_DRIVES", nullptr);
  testing_support::TempDir temp;
  const std::string folder = platform::ToWindowsPath(temp.MakeDir("Cache Ordner")) + "\\";
  RecordingStarter starter;

  EXPECT_FALSE(OpenInExplorer(folder + "fehlt\\"));
  EXPECT_FALSE(OpenInExplorer(platform::ToWindowsPath(temp.Write("datei.txt", "x"))));
  // Neither a missing folder nor a plain file may get as far as the starter.
  EXPECT_TRUE(starter.calls().empty());

  EXPECT_TRUE(OpenInExplorer(folder));
  ASSERT_EQ(starter.calls().size(), 1u);
  EXPECT_EQ(starter.calls()[0].file, "explorer");
  EXPECT_EQ(starter.calls()[0].parameters, folder);

  // The folder still exists, so the false can only come from the starter's result.
  starter.SetResult(platform::kSeNoAssociation);
  EXPECT_FALSE(OpenInExplorer(folder));
}

}  // namespace
