#include "platform/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/pathmap.h"
#include "testing/RecordingStarter.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// ---- Splitting a parameter text -------------------------------------------

struct SplitCase {
  const char* text;
  std::vector<std::string> expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.text; }

class SplitCommandLineTable : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTable, Splits) {
  EXPECT_EQ(platform::SplitCommandLine(GetParam().text), GetParam().expected)
      << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitCommandLineTable, testing::Values(
    SplitCase{"", {}},
    SplitCase{" \t ", {}},
    SplitCase{"a b\tc", {"a", "b", "c"}},
    SplitCase{"  a   b  ", {"a", "b"}},
    SplitCase{R"("a b" c)", {"a b", "c"}},
    SplitCase{R"(x"a b"y)", {"xa by"}},
    SplitCase{R"("")", {""}},
    SplitCase{R"(a "" b)", {"a", "", "b"}},
    SplitCase{R"("unterminated arg)", {"unterminated arg"}},
    SplitCase{R"(C:\Programme\Tavelin\ x)", {R"(C:\Programme\Tavelin\)", "x"}},
    SplitCase{R"("C:\Program Files\\" x)", {R"(C:\Program Files\)", "x"}},
    // Inside quotes an odd run of backslashes escapes the quote, which then
    // neither ends the quoted part nor splits the argument.
    SplitCase{R"("a\"b c" d)", {R"(a"b c)", "d"}},
    SplitCase{R"("a\\\"b c\\\\" d)", {R"(a\"b c\\)", "d"}},
    SplitCase{R"(a\\\"b)", {R"(a\"b)"}},
    SplitCase{R"(a\\\\"b c")", {R"(a\\b c)"}},
    SplitCase{R"(a\"b)", {R"(a"b)"}},
    SplitCase{R"(\\server\share)", {R"(\\server\share)"}},
    SplitCase{R"("a""b" c)", {R"(a"b)", "c"}},
    SplitCase{R"("a""b c")", {R"(a"b c)"}},
    SplitCase{R"(a""b)", {"ab"}},
    SplitCase{R"(/break "Z:\srv\Tavelin Zelvat" 1234 49321)",
              {"/break", R"(Z:\srv\Tavelin Zelvat)", "1234", "49321"}}));

// ---- The registry of starters ----------------------------------------------

TEST(Processes, RecordingStarterIsInstalledWhileItLives) {
  platform::ProcessStarter& before = platform::Processes();
  {
    testing_support::RecordingStarter starter;
    starter.SetResult(platform::kSeFileNotFound);
    EXPECT_EQ(platform::Processes().ShellExecute("C:\\x.exe", "/a"), platform::kSeFileNotFound);
    ASSERT_EQ(starter.calls().size(), 1u);
    EXPECT_EQ(starter.calls()[0].file, "C:\\x.exe");
    EXPECT_EQ(starter.calls()[0].parameters, "/a");
  }
  EXPECT_EQ(&platform::Processes(), &before);
}

// ---- Real starts ------------------------------------------------------------

class ShellExecuteTest : public testing::Test {
 protected:
  ShellExecuteTest() : drives_("TAVELIN_DRIVES", nullptr) {}

  /// Writes an executable shell script into the temporary folder.
  std::string WriteScript(const std::string& name, const std::string& body) {
    const std::string path = temp_.Write(name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path;
  }

  /// Waits until a file appears, for at most ten seconds.
  static bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string Win(const std::string& host) { return platform::ToWindowsPath(host); }

  ScopedEnv drives_;
  TempDir temp_;
};

TEST_F(ShellExecuteTest, StartsAnExecutableDirectlyWithSplitArguments) {
  const std::string out = temp_.host("out.txt");
  // The script writes atomically, so the test never reads half a file.
  const std::string program = WriteScript(
      "prog dir/Tavelin_Zelvat.exe",
      "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
      " pwd -P; echo \"$PPID\"; } > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  const std::string work = temp_.MakeDir("work folder");
  const fs::path before = fs::current_path();
  ASSERT_TRUE(platform::SetCurrentFolder(Win(work)));

  const int result = platform::Processes().ShellExecute(
      Win(program), R"(/cache "Z:\a b\c.exe" $HOME `x` ;rm *)");
  fs::current_path(before);
  EXPECT_GT(result, 32);

  ASSERT_TRUE(WaitForFile(out));
  const std::vector<std::string> lines = Lines(ReadWholeFile(out));
  const std::vector<std::string> expected = {
      program, "[/cache]", R"([Z:\a b\c.exe])", "[$HOME]", "[`x`]", "[;rm]", "[*]",
      fs::canonical(work).string()};
  ASSERT_EQ(lines.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), expected);
  // The program is not the launcher's child: nothing is left to reap.
  EXPECT_NE(lines.back(), std::to_string(getpid()));
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The started program leads a session (and process group) of its own, so
// that the end of the launcher's terminal session does not end it.
TEST_F(ShellExecuteTest, StartedProgramRunsInASessionOfItsOwn) {
  const std::string out = temp_.host("stat.txt");
  // /proc/<pid>/stat: pid (name) state ppid pgrp session ...
  const std::string program = WriteScript(
      "session.exe", "cat /proc/$$/stat > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  EXPECT_GT(platform::Processes().ShellExecute(Win(program), ""), 32);
  ASSERT_TRUE(WaitForFile(out));
  const std::string stat = ReadWholeFile(out);
  const size_t nameEnd = stat.rfind(')');
  ASSERT_NE(nameEnd, std::string::npos) << stat;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state;
  long parent = 0, group = 0, session = 0;
  fields >> state >> parent >> group >> session;
  const long pid = std::stol(stat);
  ASSERT_GT(pid, 0) << stat;
  EXPECT_EQ(session, pid) << stat;
  EXPECT_EQ(group, pid) << stat;
  EXPECT_NE(session, static_cast<long>(getsid(0)));
}

TEST_F(ShellExecuteTest, FailuresFollowTheShellCodes) {
  temp_.MakeDir("present");
  const std::string garbage = temp_.Write("garbage.exe", "neither ELF nor script\n");
  fs::permissions(garbage, fs::perms::owner_all);
  const struct {
    std::string file;
    int expected;
  } cases[] = {
      {Win(temp_.host("present/missing.exe")), platform::kSeFileNotFound},
      {Win(temp_.host("absent/missing.exe")), platform::kSePathNotFound},
      {Win(garbage) + "\\x.exe", platform::kSePathNotFound},
      {"", platform::kSeFileNotFound},
      {"Q:\\unmapped.exe", platform::kSePathNotFound},
      {"\\\\server\\share\\x.exe", platform::kSePathNotFound},
      {Win(garbage), platform::kSeBadFormat},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::Processes().ShellExecute(c.file, ""), c.expected) << c.file;
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

TEST_F(ShellExecuteTest, DocumentsAndFoldersGoToTheDesktopOpener) {
  const std::string out = temp_.host("opened.txt");
  WriteScript("bin/xdg-open", "printf '%s\\n' \"$@\" >> '" + out + "'\n");
  ScopedEnv path("PATH", (temp_.host("bin") + ":/usr/bin:/bin").c_str());
  const std::string document = temp_.Write("Brief an die Eltern.txt", "Hallo\n");
  const std::string folder = temp_.MakeDir("Ordner mit Blank");

  EXPECT_GT(platform::Processes().ShellExecute(Win(document), "/ignored"), 32);
  ASSERT_TRUE(WaitForFile(out));
  EXPECT_GT(platform::Processes().ShellExecute("explorer", Win(folder)), 32);
  EXPECT_GT(platform::Processes().ShellExecute(Win(folder), ""), 32);
  for (int i = 0; i < 1000 && Lines(ReadWholeFile(out)).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::vector<std::string> lines = Lines(ReadWholeFile(out));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected = {document, folder, folder};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  EXPECT_EQ(platform::Processes().ShellExecute("explorer", Win(temp_.host("absent"))),
            platform::kSeFileNotFound);
}

TEST_F(ShellExecuteTest, NoOpenerMeansNoAssociation) {
  temp_.MakeDir("empty");
  ScopedEnv path("PATH", temp_.host("empty").c_str());
  const std::string document = temp_.Write("notes.txt", "x");
  EXPECT_EQ(platform::Processes().ShellExecute(Win(document), ""), platform::kSeNoAssociation);
}

}  // namespace
