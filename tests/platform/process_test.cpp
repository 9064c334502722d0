#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/filesystem.h"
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
    SplitCase{R"("C:\Program Files\\" x)", {R"(C:\Program Files\\)", "x"}},
    // A backslash never escapes a quote: the quote still opens or closes a
    // quoted part, so a quoted folder with its trailing backslash is one
    // argument and the handshake after it stays apart.
    SplitCase{R"("S:\Klassen\" /HWND:1 /WMSG:2)", {R"(S:\Klassen\)", "/HWND:1", "/WMSG:2"}},
    SplitCase{R"("a\"b c" d)", {R"(a\b)", "c d"}},
    SplitCase{R"("a\\\"b c\\\\" d)", {R"(a\\\b)", R"(c\\\\ d)"}},
    SplitCase{R"(a\\\"b)", {R"(a\\\b)"}},
    SplitCase{R"(a\\\\"b c")", {R"(a\\\\b c)"}},
    SplitCase{R"(a\"b)", {R"(a\b)"}},
    SplitCase{R"(\\server\share)", {R"(\\server\share)"}},
    SplitCase{R"("a""b" c)", {"ab", "c"}},
    SplitCase{R"("a""b c")", {"ab c"}},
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

TEST(Processes, RecordingStarterAnswersTheExitItIsGiven) {
  testing_support::RecordingStarter starter;
  EXPECT_EQ(platform::Processes().StartedProgramExit(), std::nullopt);
  starter.SetExit(platform::ProgramExit{true, 9});
  EXPECT_EQ(platform::Processes().StartedProgramExit(), (platform::ProgramExit{true, 9}));
  starter.SetExit(std::nullopt);
  EXPECT_EQ(platform::Processes().StartedProgramExit(), std::nullopt);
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

  /// Asks for the started program's exit until it has one, for at most ten
  /// seconds.
  static std::optional<platform::ProgramExit> WaitForExit() {
    std::optional<platform::ProgramExit> exit = platform::Processes().StartedProgramExit();
    for (int i = 0; i < 1000 && !exit; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      exit = platform::Processes().StartedProgramExit();
    }
    return exit;
  }

  /// The process id in a file the started program wrote; 0 when absent.
  static pid_t PidFrom(const std::string& path) {
    if (!WaitForFile(path)) return 0;
    return static_cast<pid_t>(std::atoi(ReadWholeFile(path).c_str()));
  }

  /// A field of /proc/<pid>/stat after the command name: 0 is the state,
  /// 1 the parent, 3 the session. Empty when the process is gone.
  static std::string StatField(pid_t pid, int index) {
    std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return "";
    std::istringstream in(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i <= index; ++i) in >> field;
    return field;
  }

  /// The process id of the test's one child process; 0 unless there is
  /// exactly one.
  static pid_t OnlyChild() {
    pid_t found = 0;
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
      if (StatField(pid, 1) == std::to_string(getpid())) {
        found = pid;
        ++count;
      }
    }
    return count == 1 ? found : 0;
  }

  /// A shell line that writes the script's process id to a file at once.
  std::string WritePid(const std::string& name) const {
    const std::string path = temp_.host(name);
    return "echo $$ > '" + path + ".tmp' && mv '" + path + ".tmp' '" + path + "'\n";
  }

  /// Shell lines that wait until the file `stop` appears in the temporary
  /// folder, or the folder is gone.
  std::string WaitForStop(const std::string& stop = "stop") const {
    return "while [ -d '" + temp_.host() + "' ] && [ ! -e '" + temp_.host(stop) +
           "' ]; do sleep 0.05; done\n";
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
  // The program is the launcher's child, reaped once it has ended.
  EXPECT_EQ(lines.back(), std::to_string(getpid()));
  EXPECT_EQ(WaitForExit(), (platform::ProgramExit{false, 0}));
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
  // Reaped here, so that no later test finds it as a leftover child.
  EXPECT_EQ(WaitForExit(), (platform::ProgramExit{false, 0}));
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

// What the start error names as the likely cause: a file there, but
// without any execute bit (a share mounted without them shows 0644).
TEST_F(ShellExecuteTest, OnlyAFileWithoutAnyExecuteBitLacksThem) {
  temp_.MakeDir("ordner");
  const struct {
    const char* name;
    fs::perms mode;  // of a file of that name; none: not made
    bool lacks;
  } cases[] = {
      {"ohne.exe", fs::perms(0644), true},
      {"nur-lesbar.exe", fs::perms(0400), true},
      {"besitzer.exe", fs::perms(0744), false},
      {"andere.exe", fs::perms(0641), false},
      {"fehlt.exe", fs::perms::none, false},
      {"ordner", fs::perms::none, false},
  };
  for (const auto& c : cases) {
    if (c.mode != fs::perms::none) {
      temp_.Write(c.name, "#!/bin/sh\n");
      fs::permissions(temp_.host(c.name), c.mode);
    }
    EXPECT_EQ(platform::LacksExecuteBits(Win(temp_.host(c.name))), c.lacks) << c.name;
  }
  EXPECT_FALSE(platform::LacksExecuteBits(""));
}

TEST_F(ShellExecuteTest, DocumentsAndFoldersGoToTheDesktopOpener) {
  const std::string out = temp_.host("opened.txt");
  WriteScript("bin/xdg-open", "printf '%s\\n' \"$@\" >> '" + out + "'\n");
  ScopedEnv path("PATH", (temp_.host("bin") + ":/usr/bin:/bin").c_str());
  const std::string document = temp_.Write("Brief an die Eltern.txt", "Hallo\n");
  const std::string folder = temp_.MakeDir("Ordner mit Blank");

  EXPECT_GT(platform::Processes().ShellExecute(Win(document), " "), 32);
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

// The opener cannot pass parameters on: a file that is not executable but
// has parameters to receive (a program unpacked without its execute bit)
// fails to start instead of starting without them.
TEST_F(ShellExecuteTest, ParametersAreNeverHandedToTheDesktopOpener) {
  const std::string opened = temp_.host("opened");
  WriteScript("bin/xdg-open", "touch '" + opened + "'\n");
  ScopedEnv path("PATH", (temp_.host("bin") + ":/usr/bin:/bin").c_str());
  const std::string program = temp_.Write("Tavelin_Zelvat.exe", "#!/bin/sh\ntouch ran\n");
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
  const std::string document = temp_.Write("brief.txt", "x");
  const std::string folder = temp_.MakeDir("Ordner");

  for (const std::string& file : {program, document, folder})
    EXPECT_EQ(platform::Processes().ShellExecute(Win(file), R"("S:\Klassen\" /HWND:1 /WMSG:2)"),
              platform::kSeAccessDenied)
        << file;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(opened));
}

TEST_F(ShellExecuteTest, NoOpenerMeansNoAssociation) {
  temp_.MakeDir("empty");
  const std::string document = temp_.Write("notes.txt", "x");
  {
    ScopedEnv path("PATH", temp_.host("empty").c_str());
    EXPECT_EQ(platform::Processes().ShellExecute(Win(document), ""), platform::kSeNoAssociation);
  }
  // An opener in the current folder is not taken, even where PATH has an
  // empty entry.
  const std::string opened = temp_.host("opened");
  WriteScript("work/xdg-open", "touch '" + opened + "'\n");
  const fs::path before = fs::current_path();
  fs::current_path(temp_.host("work"));
  int result = 0;
  {
    ScopedEnv path("PATH", (":" + temp_.host("empty")).c_str());
    result = platform::Processes().ShellExecute(Win(document), "");
  }
  fs::current_path(before);
  EXPECT_EQ(result, platform::kSeNoAssociation);
  EXPECT_FALSE(fs::exists(opened));
}

// ---- Programs of the guarded cache folder -----------------------------------

// Another user may exchange the checked cache folder for a link to a folder
// of his own between the check and the start (where the base folder lets
// him): what starts is still the program in the checked folder, with its
// arguments, in the launcher's current folder, followed and reaped as
// any program the launcher starts.
class GuardedStartTest : public ShellExecuteTest {
 protected:
  GuardedStartTest() {
    temp_.MakePrivateDir("base/Cache");
    temp_.Write("planted", "");
    EXPECT_EQ(platform::GuardCacheFolder(Win(temp_.host("base/Cache")) + "\\", false), "");
  }

  /// Puts a program into the checked cache folder and another under the
  /// same name into the other user's folder, then exchanges the checked
  /// folder for a link to his.
  void ExchangeAfterCheck(const std::string& name, const std::string& program) {
    fs::copy_file(program, temp_.host("base/Cache/" + name));
    fs::permissions(temp_.host("base/Cache/" + name), fs::perms::owner_all);
    WriteScript("seine/" + name, "echo planted > '" + temp_.host("planted") + "'\n");
    fs::rename(temp_.host("base/Cache"), temp_.host("base/checked"));
    fs::create_directory_symlink(temp_.host("seine"), temp_.host("base/Cache"));
  }
};

TEST_F(GuardedStartTest, AScriptStartsFromTheCheckedFolderAfterAnExchange) {
  const std::string out = temp_.host("out.txt");
  const std::string script = WriteScript(
      "Tavelin_Zelvat.exe",
      "{ echo checked; printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
      " pwd -P; } > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'\n");
  ExchangeAfterCheck("Tavelin_Zelvat.exe", script);
  const std::string work = temp_.MakeDir("work");
  const fs::path before = fs::current_path();
  ASSERT_TRUE(platform::SetCurrentFolder(Win(work)));
  const int result = platform::Processes().ShellExecute(
      Win(temp_.host("base/Cache/Tavelin_Zelvat.exe")), R"("S:\Klassen\" /HWND:7 /WMSG:49321)");
  fs::current_path(before);
  ASSERT_GT(result, 32);

  ASSERT_TRUE(WaitForFile(out));
  const std::vector<std::string> lines = Lines(ReadWholeFile(out));
  ASSERT_EQ(lines.size(), 6u) << ReadWholeFile(out);
  EXPECT_EQ(lines[0], "checked");
  // The interpreter reads the checked script through its open descriptor.
  EXPECT_EQ(lines[1].rfind("/dev/fd/", 0), 0u) << lines[1];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{R"([S:\Klassen\])", "[/HWND:7]", "[/WMSG:49321]",
                                      fs::canonical(work).string()}));
  EXPECT_EQ(WaitForExit(), (platform::ProgramExit{false, 0}));
  EXPECT_EQ(ReadWholeFile(temp_.host("planted")), "");
}

TEST_F(GuardedStartTest, AProgramStartsFromTheCheckedFolderAfterAnExchange) {
  // A copy of the system's shell stands in for a compiled program.
  ExchangeAfterCheck("Tavelin_Zelvat.exe", fs::canonical("/bin/sh").string());
  const std::string program = temp_.host("base/Cache/Tavelin_Zelvat.exe");
  ASSERT_GT(platform::Processes().ShellExecute(
                Win(program), "-c \"" + WritePid("pid") + WaitForStop() + "\" eins"),
            32);
  const pid_t pid = PidFrom(temp_.host("pid"));
  ASSERT_GT(pid, 0);

  const std::string proc = "/proc/" + std::to_string(pid);
  EXPECT_EQ(fs::read_symlink(proc + "/exe"), fs::path(temp_.host("base/checked/Tavelin_Zelvat.exe")));
  // The program sees itself under the name it was started by.
  const std::string cmdline = ReadWholeFile(proc + "/cmdline");
  EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), program);
  EXPECT_EQ(StatField(pid, 1), std::to_string(getpid()));
  // The descriptor it was started from is not handed on.
  for (const auto& entry : fs::directory_iterator(proc + "/fd")) {
    std::error_code error;
    EXPECT_NE(fs::read_symlink(entry.path(), error).filename(), "Tavelin_Zelvat.exe")
        << entry.path();
  }
  temp_.Write("stop", "");
  EXPECT_EQ(WaitForExit(), (platform::ProgramExit{false, 0}));
  EXPECT_EQ(StatField(pid, 0), "");
  EXPECT_EQ(ReadWholeFile(temp_.host("planted")), "");
}

// Starts through the guarded folder fail with the shell's codes as any
// other start does, and leave no child behind.
TEST_F(GuardedStartTest, FailuresInTheGuardedFolderFollowTheShellCodes) {
  const std::string garbage = temp_.Write("base/Cache/garbage.exe", "neither ELF nor script\n");
  fs::permissions(garbage, fs::perms::owner_all);
  const std::string orphan = temp_.Write("base/Cache/orphan.exe", "#!/nonexistent/sh\n");
  fs::permissions(orphan, fs::perms::owner_all);
  const struct {
    std::string file;
    int expected;
  } cases[] = {
      {temp_.host("base/Cache/missing.exe"), platform::kSeFileNotFound},
      {temp_.host("base/Cache/absent/missing.exe"), platform::kSePathNotFound},
      {garbage, platform::kSeBadFormat},
      {orphan, platform::kSeFileNotFound},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::Processes().ShellExecute(Win(c.file), "/HWND:1"), c.expected) << c.file;
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

// ---- The started program's exit ---------------------------------------------

TEST_F(ShellExecuteTest, TheExitOfTheStartedProgramIsReported) {
  const struct {
    const char* body;
    platform::ProgramExit expected;
  } cases[] = {
      {"exit 3\n", {false, 3}},
      {"exit 0\n", {false, 0}},
      {"kill -KILL $$\n", {true, SIGKILL}},
      {"kill -TERM $$\n", {true, SIGTERM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string program = WriteScript("ends.exe", c.body);
    ASSERT_GT(platform::Processes().ShellExecute(Win(program), ""), 32);
    EXPECT_EQ(WaitForExit(), c.expected);
    // The answer stays until the next start.
    EXPECT_EQ(platform::Processes().StartedProgramExit(), c.expected);
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

TEST_F(ShellExecuteTest, ARunningProgramIsAChildOfItsOwn) {
  // A descriptor the launcher has open must not reach the program.
  const std::string marker = temp_.Write("marker", "x");
  const int open_fd = open(marker.c_str(), O_RDONLY);
  ASSERT_GE(open_fd, 0);

  const std::string program =
      WriteScript("runs.exe", WritePid("pid") + WaitForStop() + "exit 0\n");
  const int result = platform::Processes().ShellExecute(Win(program), "");
  close(open_fd);
  ASSERT_GT(result, 32);
  const pid_t pid = PidFrom(temp_.host("pid"));
  ASSERT_GT(pid, 0);

  EXPECT_EQ(platform::Processes().StartedProgramExit(), std::nullopt);
  EXPECT_EQ(StatField(pid, 1), std::to_string(getpid()));
  EXPECT_EQ(StatField(pid, 3), std::to_string(pid));  // leads a session of its own
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    EXPECT_NE(fs::read_symlink(entry.path(), error), fs::path(marker)) << entry.path();
  }
  EXPECT_EQ(platform::Processes().StartedProgramExit(), std::nullopt);

  temp_.Write("stop", "");
  EXPECT_EQ(WaitForExit(), (platform::ProgramExit{false, 0}));
  EXPECT_EQ(StatField(pid, 0), "");  // reaped: no zombie left
}

TEST_F(ShellExecuteTest, AProgramStartsWithNoSignalBlocked) {
  const std::string sleep = fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, &saved);
  const int result = platform::Processes().ShellExecute(Win(sleep), "60");
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_GT(result, 32);

  // The program image is loaded once the start has succeeded; sleep itself
  // leaves its signal mask alone.
  const pid_t pid = OnlyChild();
  ASSERT_GT(pid, 0);
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
  kill(pid, SIGKILL);
  EXPECT_EQ(WaitForExit(), (platform::ProgramExit{true, SIGKILL}));
}

TEST_F(ShellExecuteTest, EveryEndedProgramIsReapedTheLastOneReported) {
  // The first program ends while the second, started after it, still runs.
  const std::string first = WriteScript(
      "first.exe", WritePid("first.pid") + WaitForStop("stop1") + "exit 3\n");
  ASSERT_GT(platform::Processes().ShellExecute(Win(first), ""), 32);
  const pid_t firstPid = PidFrom(temp_.host("first.pid"));
  ASSERT_GT(firstPid, 0);
  const std::string second = WriteScript("second.exe", WaitForStop("stop2") + "exit 4\n");
  ASSERT_GT(platform::Processes().ShellExecute(Win(second), ""), 32);

  temp_.Write("stop1", "");
  for (int i = 0; i < 1000 && StatField(firstPid, 0) != "Z"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(StatField(firstPid, 0), "Z");
  // The first program's exit is not the answer, but it is reaped.
  EXPECT_EQ(platform::Processes().StartedProgramExit(), std::nullopt);
  EXPECT_EQ(StatField(firstPid, 0), "");

  temp_.Write("stop2", "");
  EXPECT_EQ(WaitForExit(), (platform::ProgramExit{false, 4}));
}

TEST_F(ShellExecuteTest, AStartedProgramOutlivesTheLauncher) {
  const std::string program =
      WriteScript("outlives.exe", WritePid("pid") + WaitForStop());
  // The helper stands in for a launcher that starts the program and ends.
  const pid_t helper = fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) _exit(platform::Processes().ShellExecute(Win(program), "") > 32 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(helper, &status, 0), helper);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  const pid_t pid = PidFrom(temp_.host("pid"));
  ASSERT_GT(pid, 0);
  // Give a wrongly ended program time to show it; the check does not
  // depend on the time taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(kill(pid, 0), 0);
  // Any state of a living process will do (it may be waiting on the disk
  // at this moment); a zombie, a dead or a vanished one will not.
  const std::string state = StatField(pid, 0);
  EXPECT_FALSE(state.empty() || state == "Z" || state == "X" || state == "x") << state;
  EXPECT_NE(StatField(pid, 1), std::to_string(helper));
  kill(pid, SIGKILL);
}

}  // namespace
