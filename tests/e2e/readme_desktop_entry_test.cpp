// The desktop entry that the README shows administrators: the example the
// package ships, valid for the desktop's tools, and its Exec line names the
// launcher, blank and all, as one argument.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace {

using testing_support::ReadWholeFile;
using testing_support::TempDir;

// The Exec value split into arguments by the desktop entry rules: blanks
// separate, double quotes group, and inside quotes a backslash escapes
// '"', '`', '$' and '\'.
std::vector<std::string> ExecArguments(const std::string& exec) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      current += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

// The value of `key` in the entry; empty when missing.
std::string Value(const std::string& entry, const std::string& key) {
  const size_t at = entry.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size() + 2;
  return entry.substr(begin, entry.find('\n', begin) - begin);
}

TEST(ReadmeDesktopEntryTest, IsValidAndStartsTheLauncherByItsFullName) {
  const std::string readme = ReadWholeFile(TAVELIN_SOURCE_DIR "/README.md");
  const size_t begin = readme.find("```ini\n[Desktop Entry]\n");
  ASSERT_NE(begin, std::string::npos) << "README has no desktop entry";
  const size_t start = begin + 7;
  const std::string entry = readme.substr(start, readme.find("```", start) - start);

  EXPECT_EQ(entry, ReadWholeFile(TAVELIN_SOURCE_DIR "/packaging/tavelin-zelvat.desktop"))
      << "the README shows another entry than the package's example";

  const std::vector<std::string> exec = ExecArguments(Value(entry, "Exec"));
  ASSERT_EQ(exec.size(), 3u) << Value(entry, "Exec");
  EXPECT_EQ(exec[0], "env");
  EXPECT_EQ(exec[1].rfind("TAVELIN_DRIVES=", 0), 0u);
  EXPECT_EQ(exec[2], Value(entry, "Path") + "/Tavelin Zelvat");

  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate missing (scripts/setup installs it)";
  TempDir dir;
  const std::string file = dir.Write("tavelin-zelvat.desktop", entry);
  QProcess validate;
  validate.setProcessChannelMode(QProcess::MergedChannels);
  validate.start(validator, {QString::fromStdString(file)});
  ASSERT_TRUE(validate.waitForFinished(30000));
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
  EXPECT_EQ(validate.readAll().toStdString(), "");
}

// Desktops match a window to its desktop entry by StartupWMClass: it must
// be the class the launcher's window really has on an X display, started as
// the entry starts it (by its path in the installation folder).
TEST(ReadmeDesktopEntryTest, StartupWMClassIsTheClassOfTheLauncherWindow) {
  const std::string entry = ReadWholeFile(TAVELIN_SOURCE_DIR "/packaging/tavelin-zelvat.desktop");
  const std::string wmClass = Value(entry, "StartupWMClass");
  ASSERT_FALSE(wmClass.empty()) << entry;

  TempDir installation;
  const std::string launcher = installation.host("Tavelin Zelvat");
  std::filesystem::create_symlink(TAVELIN_BUILD_DIR "/Tavelin Zelvat", launcher);
  // The launcher without a program keeps its splash window open; xprop
  // reads the class once the window is there.
  const char* script =
      "env -u QT_QPA_PLATFORM \"$1\" /break & launcher=$!\n"
      "for i in $(seq 300); do\n"
      "  xprop -name 'Brisel Tavelin Zelvat' WM_CLASS 2>/dev/null && break\n"
      "  sleep 0.1\n"
      "done\n"
      "kill $launcher\n";
  QProcess display;
  display.setWorkingDirectory(QString::fromStdString(installation.host()));
  display.setProcessChannelMode(QProcess::MergedChannels);
  display.start("xvfb-run", {"-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script, "sh",
                             QString::fromStdString(launcher)});
  ASSERT_TRUE(display.waitForFinished(120000));
  const std::string output = display.readAll().toStdString();
  // WM_CLASS(STRING) = "instance", "class"
  const size_t at = output.find("WM_CLASS(STRING) = ");
  ASSERT_NE(at, std::string::npos) << output;
  const std::string line = output.substr(at, output.find('\n', at) - at);
  EXPECT_NE(line.find(", \"" + wmClass + "\""), std::string::npos) << line;
}

}  // namespace
