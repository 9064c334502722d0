// The launcher's own path as a real process takes it: through a symbolic
// link to a central launcher, a hard link, a relative path or PATH, after
// its file was replaced while it runs, and outside the drive map. The
// stand-in self_probe prints what the launcher would see.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "testing/LauncherRun.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kProbe = TAVELIN_BUILD_DIR "/tests/self_probe";

class SelfPathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing_support::EnsureCoreApplication(); }

  void SetUp() override {
    ASSERT_TRUE(fs::exists(kProbe)) << "build self_probe first";
    root_ = fs::canonical(dir_.path()).string();
  }

  /// Host path inside the temporary folder.
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  /// The same path in Windows form under the default drive map.
  std::string Win(const std::string& relative) const {
    std::string path = "Z:" + Host(relative);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  /// Puts a copy of the probe at `relative`.
  std::string CopyProbe(const std::string& relative) const {
    fs::create_directories(fs::path(Host(relative)).parent_path());
    fs::copy_file(kProbe, Host(relative), fs::copy_options::overwrite_existing);
    return Host(relative);
  }

  /// Runs `command` (a shell command line: the shell passes argv[0] as
  /// written) in `cwd` and returns the printed name=value lines.
  std::map<std::string, std::string> Run(const std::string& command, const std::string& cwd,
                                         const std::string& drives = "",
                                         const std::string& path = "") {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (drives.empty()) env.remove("TAVELIN_DRIVES");
    else env.insert("TAVELIN_DRIVES", QString::fromStdString(drives));
    if (!path.empty()) env.insert("PATH", QString::fromStdString(path));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(cwd));
    process.start("/bin/sh", {"-c", QString::fromStdString(command)});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::map<std::string, std::string> values;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
      const int eq = line.indexOf('=');
      if (eq > 0) values[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
    }
    return values;
  }

  static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

  /// An installation in `folder`: the settings file of the launcher's name,
  /// the general one, and the program in Anwendung\Zelvatversion.
  void MakeInstallation(const std::string& folder, const std::string& launcherName) const {
    dir_.Write(folder + "/" + launcherName + ".ini", "[Cache]\r\nCacheModus=4\r\n");
    dir_.Write(folder + "/Tavelin.ini", "[Cache]\r\nCacheModus=1\r\n");
    dir_.Write(folder + "/Anwendung/Zelvatversion/Tavelin_Zelvat.exe", "programm");
  }

  TempDir dir_;
  std::string root_;
};

TEST_F(SelfPathTest, ALinkedLauncherWorksInTheLinksFolder) {
  const std::string central = CopyProbe("zentral/Tavelin Zelvat");
  MakeInstallation("inst", "Tavelin Zelvat");
  fs::create_symlink(central, Host("inst/Tavelin Zelvat"));
  // The launcher's own file under the program's name is never the program.
  fs::create_symlink(central, Host("inst/Tavelin_Zelvat.exe"));
  MakeInstallation("hart", "Tavelin Zelvat");
  fs::create_hard_link(central, Host("hart/Tavelin Zelvat"));

  struct Case {
    const char* name;
    std::string command;
    std::string cwd;
    std::string path;
    std::string folder;
  };
  const Case cases[] = {
      {"absolute link", Quoted(Host("inst/Tavelin Zelvat")), Host("zentral"), "", "inst"},
      {"relative link", "'./Tavelin Zelvat'", Host("inst"), "", "inst"},
      {"link through a folder link", "'../ueber/Tavelin Zelvat'", Host("zentral"), "", "inst"},
      {"link along PATH", "'Tavelin Zelvat'", Host("zentral"), Host("inst") + ":/usr/bin:/bin",
       "inst"},
      // An empty entry stands for the current folder, as for the shell.
      {"link along an empty PATH entry", "'Tavelin Zelvat'", Host("inst"), ":/usr/bin:/bin",
       "inst"},
      {"hard link", Quoted(Host("hart/Tavelin Zelvat")), Host("zentral"), "", "hart"},
  };
  fs::create_directory_symlink(Host("inst"), Host("ueber"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto values = Run("exec " + c.command, c.cwd, "", c.path);
    EXPECT_EQ(values["app"], Win(c.folder + "/"));
    EXPECT_EQ(values["settings"], Win(c.folder + "/Tavelin Zelvat.ini"));
    EXPECT_EQ(values["slot0"], "");
    EXPECT_EQ(values["program"], Win(c.folder + "/Anwendung/Zelvatversion/Tavelin_Zelvat.exe"));
    EXPECT_EQ(values["version"], "2026.5.4.3");
  }
}

TEST_F(SelfPathTest, AReplacedLauncherKeepsItsPath) {
  // The launcher lies under the program's name, so that only its own path
  // keeps it from counting as the program of slot 0.
  const std::string launcher = CopyProbe("inst/Tavelin_Zelvat.exe");
  MakeInstallation("inst", "Tavelin_Zelvat");
  const std::string update = CopyProbe("inst/neu.tmp");
  const auto values = Run("exec " + Quoted(launcher) + " --replace " + Quoted(update) + " " +
                              Quoted(launcher),
                          Host("inst"));
  ASSERT_FALSE(fs::exists(update));
  EXPECT_EQ(values.at("exe"), Win("inst/Tavelin_Zelvat.exe"));
  EXPECT_EQ(values.at("version"), "2026.5.4.3");
  EXPECT_EQ(values.at("settings"), Win("inst/Tavelin_Zelvat.ini"));
  EXPECT_EQ(values.at("slot0"), "");
}

TEST_F(SelfPathTest, ALauncherWithoutWindowsFormFindsNothing) {
  // The current folder lies inside the map and holds a complete
  // installation: nothing of it may be taken for the launcher's.
  MakeInstallation("karte/arbeit", "Tavelin Zelvat");
  dir_.Write("karte/arbeit/Zelvatversion_A/Tavelin_Zelvat.exe", "programm");
  struct Case {
    const char* name;
    std::string launcher;
    std::string drives;
  };
  const Case cases[] = {
      {"outside the drive map", "ausserhalb/Tavelin Zelvat", "C:=" + Host("karte")},
      // "a\b" would read as the folder a\b in Windows form; that folder
      // holds an installation of its own.
      {"backslash in a folder name", "a\\b/Tavelin Zelvat", ""},
  };
  MakeInstallation("a/b", "Tavelin Zelvat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string launcher = CopyProbe(c.launcher);
    MakeInstallation(fs::path(c.launcher).parent_path().string(), "Tavelin Zelvat");
    const auto values = Run("exec " + Quoted(launcher), Host("karte/arbeit"), c.drives);
    EXPECT_EQ(values.at("exe"), "");
    EXPECT_EQ(values.at("app"), "");
    EXPECT_EQ(values.at("settings"), "");
    EXPECT_EQ(values.at("slot0"), "");
    EXPECT_EQ(values.at("program"), "");
  }
}

}  // namespace
