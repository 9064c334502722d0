// The tavelin-versioninfo tool as administrators and the build call it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/versionwriter.h"
#include "testing/TempDir.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

struct ToolRun {
  int exitCode;
  std::string output;  // stdout and stderr
};

// Runs the tool through the shell with its output redirected into a file in dir, then reads that
// file back. The arguments go into the command unquoted, so callers put single quotes around paths
// and texts with spaces. Each call overwrites the same output file.
ToolRun Tool(const TempDir& dir, const std::string& arguments) {
  const std::string out = dir.host("tool-output");
  const std::string command = "'" TAVELIN_BUILD_DIR "/tavelin-versioninfo' " + arguments + " >'" +
                              out + "' 2>&1";
  const int status = std::system(command.c_str());
  // The wait status holds the exit code in bits 8 to 15: a tool that exits with 2 gives 0x0200,
  // which becomes 2 here.
  return {(status >> 8) & 0xFF, ReadWholeFile(out)};
}

TEST(VersionInfoToolTest, EmbedsIntoAProgramAndShowsIt) {
  TempDir dir;
  const std::string program = dir.host("Tavelin Zelvat");
  ASSERT_TRUE(platform::WriteElfWithVersion(program, platform::SimpleVersionSpec("1.0")));
  // Flags, language and code page are read as hexadecimal: 20 is shown below as 0x00000020, and
  // 0409 with 04e4 forms the string table key 040904E4. No product version is given, so the file
  // version is expected for it too, and nothing of the earlier 1.0 may remain.
  const ToolRun embed = Tool(dir, "embed '" + program +
                                  "' --file-version 2026.12.1.7 --internal-name Startanwendung "
                                  "--flags 20 --lang 0409 --codepage 04e4 --string 'Kommentar=Grüße'");
  ASSERT_EQ(embed.exitCode, 0) << embed.output;
  // The program must still start and exit with 0 after its file was changed.
  EXPECT_EQ(std::system(("'" + program + "'").c_str()), 0);

  const ToolRun show = Tool(dir, "show '" + program + "'");
  EXPECT_EQ(show.exitCode, 0);
  EXPECT_EQ(show.output,
            "file version:    2026.12.1.7\n"
            "product version: 2026.12.1.7\n"
            "file flags:      0x00000020 (mask 0x0000003F)\n"
            "translation:     0409 04E4\n"
            "string 040904E4 FileVersion = 2026.12.1.7\n"
            "string 040904E4 InternalName = Startanwendung\n"
            "string 040904E4 Kommentar = Grüße\n");
}

TEST(VersionInfoToolTest, ExitCodesTellFailureFromWrongUsage) {
  TempDir dir;
  const std::string text = dir.Write("text", "no program");
  const std::string pe = dir.Write(
      "program.exe",
      platform::MakeMinimalPe(platform::BuildVersionBlock(platform::SimpleVersionSpec("3.1"))));
  // Code 1 means a well-formed call that fails on its file, code 2 a wrong call. The wrong embed
  // calls name the text file, which alone would give 1, so a 2 shows that the usage error takes
  // precedence. 70000 exceeds the 65535 that a 16-bit version part can hold, and hexadecimal 10000
  // is likewise one too many for a language.
  struct Case {
    std::string arguments;
    int exitCode;
  } cases[] = {
      {"show '" + pe + "'", 0},
      {"show '" + text + "'", 1},
      {"show '" + dir.host("missing") + "'", 1},
      {"embed '" + text + "' --file-version 1.2", 1},
      {"embed '" + pe + "' --file-version 1.2", 1},  // only ELF files take a resource
      {"", 2},
      {"show", 2},
      {"show a b", 2},
      {"frobnicate '" + pe + "'", 2},
      {"embed '" + text + "'", 2},
      {"embed '" + text + "' --file-version 1.2.3.4.5", 2},
      {"embed '" + text + "' --file-version 70000", 2},
      {"embed '" + text + "' --file-version 1.2 --lang 10000", 2},
      {"embed '" + text + "' --file-version 1.2 --flags xyz", 2},
      {"embed '" + text + "' --file-version 1.2 --string novalue", 2},
      {"embed '" + text + "' --file-version 1.2 --internal-name", 2},
      {"embed '" + text + "' --file-version 1.2 --colour blue", 2},
  };
  for (const Case& c : cases) {
    const ToolRun run = Tool(dir, c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
    if (c.exitCode != 0) {
      EXPECT_FALSE(run.output.empty()) << c.arguments;
    }
  }
  // None of the failed embed calls may have altered their target.
  EXPECT_EQ(ReadWholeFile(text), "no program");
}

// show says why FILE gave no version resource.
TEST(VersionInfoToolTest, ShowSaysWhyThereIsNoResource) {
  TempDir dir;
  const std::string text = dir.Write("text", "no program");
  const std::string folder = dir.MakeDir("ordner");
  const std::string missing = dir.host("missing");
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {missing, "the file does not exist"},
      {folder, "a folder, not a program file"},
      {text, "no readable version resource"},
  };
  for (const auto& c : cases) {
    const ToolRun run = Tool(dir, "show '" + c.path + "'");
    EXPECT_EQ(run.exitCode, 1) << c.path;
    // Both streams are captured together, so equality also rules out any further output.
    EXPECT_EQ(run.output, "tavelin-versioninfo: " + c.path + ": " + c.says + "\n");
  }
}

}  // namespace
