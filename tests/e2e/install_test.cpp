// Installing: `cmake --install` into a prefix and the Debian package made
// by scripts/package, unpacked into a scratch root. Both must hold the
// launcher under its name with the blank, the tools and the demo program,
// each able to run, and the installed launcher must do its job on an
// installation.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/LauncherRun.h"
#include "testing/ReleasePackages.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LauncherInstallation;
using testing_support::TempDir;

struct ToolRun {
  bool ended = false;
  int exitCode = -1;
  std::string output;
};

ToolRun Execute(const std::string& program, const QStringList& arguments, int ms = 120000) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QString::fromStdString(program), arguments);
  ToolRun run;
  run.ended = process.waitForFinished(ms);
  if (!run.ended) {
    process.kill();
    process.waitForFinished(5000);
  }
  run.exitCode = process.exitCode();
  run.output = process.readAll().toStdString();
  return run;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::EnsureCoreApplication(); }

  // The programs below `prefix` are there and run: the tools in bin answer,
  // the launcher (in a folder of its own, off the PATH) and the demo program
  // carry their version resources.
  static void ExpectProgramsRun(const std::string& prefix) {
    const std::string bin = prefix + "/bin";
    for (const char* name : {"tavelin-sync", "tavelin-versioninfo", "tavelin-post-message",
                             "tavelin-demo-program"})
      EXPECT_TRUE(fs::exists(bin + "/" + name)) << name;
    EXPECT_FALSE(fs::exists(bin + "/Tavelin Zelvat"));
    const ToolRun launcher = Execute(bin + "/tavelin-versioninfo",
                                     {"show", Q(prefix + "/lib/tavelin-zelvat/Tavelin Zelvat")});
    EXPECT_EQ(launcher.exitCode, 0) << launcher.output;
    EXPECT_NE(launcher.output.find("InternalName = Startanwendung\n"), std::string::npos)
        << launcher.output;
    const ToolRun demo = Execute(bin + "/tavelin-versioninfo", {"show", Q(bin + "/tavelin-demo-program")});
    EXPECT_NE(demo.output.find("InternalName = Tavelin\n"), std::string::npos) << demo.output;
    // Wrong usage: each tool explains itself with exit code 2.
    for (const char* tool : {"tavelin-sync", "tavelin-post-message"}) {
      const ToolRun usage = Execute(bin + "/" + tool, {});
      EXPECT_TRUE(usage.ended);
      EXPECT_EQ(usage.exitCode, 2) << tool << "\n" << usage.output;
    }
  }

  // The installed launcher starts the newest program of an installation,
  // which answers the handshake, and ends.
  static void ExpectLauncherWorks(const std::string& launcherPath) {
    LauncherInstallation inst(launcherPath);
    ASSERT_TRUE(inst.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
    ASSERT_TRUE(inst.AddProgram("Zelvatversion_B/Tavelin_Zelvat.exe", "2026.2.0.0"));
    QProcess& launcher = inst.Start({"Beispiel.tvz"});
    EXPECT_TRUE(LauncherInstallation::WaitForEnd(launcher, 30000));
    ASSERT_TRUE(inst.WaitForStarts(1, 10000));
    const auto starts = inst.Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].exe, inst.Install("Zelvatversion_B/Tavelin_Zelvat.exe"));
    EXPECT_EQ(starts[0].args.at(0), "Beispiel.tvz");
    EXPECT_EQ(starts[0].answer, "sent");
  }
};

TEST_F(InstallTest, CmakeInstallPutsEverythingIntoThePrefix) {
  TempDir prefix;
  const ToolRun install = Execute(TAVELIN_CMAKE_COMMAND,
                              {"--install", TAVELIN_BUILD_DIR, "--prefix", Q(prefix.host())});
  ASSERT_TRUE(install.ended);
  ASSERT_EQ(install.exitCode, 0) << install.output;
  ExpectProgramsRun(prefix.host());
  EXPECT_TRUE(fs::exists(prefix.host("include/tavelin/tavelin_client.h")));
  EXPECT_TRUE(fs::exists(prefix.host("share/doc/tavelin-zelvat/README.md.gz")));
  ExpectLauncherWorks(prefix.host("lib/tavelin-zelvat/Tavelin Zelvat"));
}

TEST_F(InstallTest, DebianPackageNamesItsDependenciesAndHoldsThePrograms) {
  TempDir scratch;
  const testing_support::ReleasePackages packages = testing_support::BuildReleasePackages();
  ASSERT_TRUE(packages.ok) << packages.output;
  const std::string& deb = packages.programs;

  const ToolRun depends = Execute("dpkg-deb", {"--field", Q(deb), "Depends"});
  EXPECT_EQ(depends.exitCode, 0) << depends.output;
  for (const char* package : {"libqt6widgets6", "libqt6core6", "libc6"})
    EXPECT_NE(depends.output.find(package), std::string::npos) << depends.output;

  const ToolRun unpack = Execute("dpkg", {"-x", Q(deb), Q(scratch.host("root"))});
  ASSERT_EQ(unpack.exitCode, 0) << unpack.output;
  ExpectProgramsRun(scratch.host("root/usr"));
  ExpectLauncherWorks(scratch.host("root/usr/lib/tavelin-zelvat/Tavelin Zelvat"));
}

}  // namespace
