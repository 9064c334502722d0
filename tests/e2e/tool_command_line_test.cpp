// The command line of every tool as an administrator meets it: --help and
// --version on the standard output with exit code 0, a wrong call as one
// line and a hint on the error output with exit code 2; and the launcher
// and the demo program without a display.
#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testing/LauncherRun.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BuildProgram;
using testing_support::ProgramRun;

ProgramRun RunBuilt(const std::string& program, const QStringList& arguments,
               QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
  testing_support::EnsureCoreApplication();
  return testing_support::RunProgram(QString::fromStdString(BuildProgram(program)), arguments,
                                     env);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

const char* const kTools[] = {"tavelin-sync", "tavelin-versioninfo", "tavelin-post-message",
                              "tavelin-demo-program"};

TEST(ToolCommandLine, HelpShowsUsageOptionsExitStatusAndAnExample) {
  for (const std::string tool : kTools) {
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
      const ProgramRun run = RunBuilt(tool, {option});
      EXPECT_EQ(run.exitCode, 0) << tool;
      EXPECT_TRUE(run.err.empty()) << tool << ": " << run.err;
      EXPECT_EQ(run.out.rfind("Usage: " + tool + " ", 0), 0u) << run.out;
      for (const char* part : {"\nOptions:\n", "\nExit status:\n", "\n  0  ", "\nExample:\n  "})
        EXPECT_NE(run.out.find(part), std::string::npos) << tool << " lacks " << part;
      // An option's line, with or without a short form before it.
      for (const char* option : {"--help", "--version"})
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("\n  (-[a-z], |    )?") +
                                                          option + " ")))
            << tool << " lacks " << option;
    }
  }
  // Deleting in the target is said plainly.
  const ProgramRun sync = RunBuilt("tavelin-sync", {"--help"});
  EXPECT_NE(sync.out.find("DELETES every file and folder in TARGET"), std::string::npos);
  EXPECT_NE(sync.out.find("\n  -n, --dry-run "), std::string::npos);
  EXPECT_NE(sync.out.find("\n  -q, --quiet "), std::string::npos);
}

// The exit codes that --help lists ("  N  ..." lines below "Exit status:").
std::set<int> HelpExitCodes(const std::string& help) {
  std::set<int> codes;
  const size_t start = help.find("\nExit status:\n");
  if (start == std::string::npos) return codes;
  for (const std::string& line : Lines(help.substr(start + 14))) {
    if (line.empty()) break;
    if (line.size() > 4 && line.compare(0, 2, "  ") == 0 && line[2] >= '0' && line[2] <= '9' &&
        line.compare(3, 2, "  ") == 0)
      codes.insert(line[2] - '0');
  }
  return codes;
}

// The exit codes that a manual page lists (".TP" and ".B N" in EXIT STATUS).
std::set<int> ManualExitCodes(const std::string& page) {
  std::set<int> codes;
  const size_t start = page.find("\n.SH EXIT STATUS\n");
  if (start == std::string::npos) return codes;
  const std::vector<std::string> lines = Lines(page.substr(start + 1));
  for (size_t i = 1; i < lines.size() && lines[i].rfind(".SH ", 0) != 0; ++i)
    if (lines[i - 1] == ".TP" && lines[i].size() == 4 && lines[i].rfind(".B ", 0) == 0)
      codes.insert(lines[i][3] - '0');
  return codes;
}

// What --help and the manual page say about exit codes stays the same.
TEST(ToolCommandLine, HelpAndManualPageListTheSameExitCodes) {
  for (const std::string tool : kTools) {
    const ProgramRun run = RunBuilt(tool, {"--help"});
    const std::set<int> help = HelpExitCodes(run.out);
    EXPECT_FALSE(help.empty()) << tool;
    const std::string page =
        testing_support::ReadWholeFile(TAVELIN_SOURCE_DIR "/man/" + tool + ".1");
    ASSERT_FALSE(page.empty()) << tool;
    EXPECT_EQ(ManualExitCodes(page), help) << tool;
  }
}

TEST(ToolCommandLine, VersionIsTheProjectVersion) {
  for (const std::string tool : kTools) {
    const ProgramRun run = RunBuilt(tool, {"--version"});
    EXPECT_EQ(run.exitCode, 0) << tool;
    EXPECT_EQ(run.out, tool + " " TAVELIN_PROJECT_VERSION "\n");
    EXPECT_TRUE(run.err.empty()) << tool << ": " << run.err;
  }
}

TEST(ToolCommandLine, AWrongCallGivesOneLineAndTheHint) {
  const struct {
    const char* tool;
    QStringList arguments;
  } cases[] = {
      {"tavelin-sync", {}},
      {"tavelin-sync", {"--dry-runs", "/tmp", "/tmp/x"}},
      {"tavelin-sync", {"--dry-run=ja", "/tmp", "/tmp/x"}},
      {"tavelin-sync", {"-n", "/tmp", "/tmp/x"}},
      {"tavelin-sync", {"/tmp", "/tmp/x", "/tmp/y"}},
      {"tavelin-versioninfo", {}},
      {"tavelin-versioninfo", {"show"}},
      {"tavelin-versioninfo", {"show", "/bin/sh", "--lang", "0409"}},
      {"tavelin-versioninfo", {"embed", "/nonexistent", "--file-version"}},
      {"tavelin-versioninfo", {"list", "/bin/sh"}},
      {"tavelin-post-message", {}},
      {"tavelin-post-message", {"1", "2", "3"}},
      {"tavelin-post-message", {"--handle", "1", "2"}},
  };
  for (const auto& c : cases) {
    const std::string call = c.tool + (" " + c.arguments.join(' ').toStdString());
    const ProgramRun run = RunBuilt(c.tool, c.arguments);
    EXPECT_EQ(run.exitCode, 2) << call;
    EXPECT_TRUE(run.out.empty()) << call << ": " << run.out;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 2u) << call << ": " << run.err;
    EXPECT_EQ(lines[0].rfind(std::string(c.tool) + ": ", 0), 0u) << call << ": " << run.err;
    EXPECT_EQ(lines[1], "Try '" + std::string(c.tool) + " --help' for more information.");
  }
}

// Without a display the launcher and the demo program end with one line
// that says so, naming the display tried and Qt's reason, and exit code 1,
// instead of Qt's abort; every argument of
// the demo program but a sole option is its to show, so it tries to open
// its window.
TEST(NoDisplay, OneLineAndExitCodeOne) {
  QProcessEnvironment unset = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unset.remove(name);
  QProcessEnvironment absent = unset;
  absent.insert("DISPLAY", ":97");
  // With the platform named, the line names the display that platform
  // tried as well; Qt's reason follows in each case.
  QProcessEnvironment platform = absent;
  platform.insert("QT_QPA_PLATFORM", "xcb");
  const struct {
    const char* program;
    QStringList arguments;
    QProcessEnvironment env;
    const char* shown;
  } cases[] = {
      {"Tavelin Zelvat", {}, unset, "(DISPLAY is not set; Qt: could not connect to display)"},
      {"Tavelin Zelvat", {"/cache", "--help"}, absent,
       "(DISPLAY=\":97\"; Qt: could not connect to display :97)"},
      {"Tavelin Zelvat", {}, platform,
       "(QT_QPA_PLATFORM=\"xcb\", DISPLAY=\":97\"; Qt: could not connect to display :97)"},
      {"tavelin-demo-program", {"--version", "/HWND:1"}, unset,
       "(DISPLAY is not set; Qt: could not connect to display)"},
      {"tavelin-demo-program", {}, absent,
       "(DISPLAY=\":97\"; Qt: could not connect to display :97)"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunBuilt(c.program, c.arguments, c.env);
    EXPECT_EQ(run.exitCode, 1) << c.program;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << c.program << ": " << run.err;
    EXPECT_EQ(lines[0], std::string(c.program) + ": no display can be opened " + c.shown +
                            "; start it in a desktop session");
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
