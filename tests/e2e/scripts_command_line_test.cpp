// Every program in scripts/ answers --help with its usage and refuses an
// unknown option before it does anything: no package installed, nothing
// configured, built or tested, no file written. The scripts run from a copy
// of the folder in a scratch tree, with stand-ins ahead on PATH for the
// commands that do their work; each stand-in notes that it was called.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The commands through which the scripts install, configure, build, test,
// package and show windows.
const char* const kWorkCommands[] = {
    "apt", "apt-get", "sudo", "dpkg", "dpkg-query", "dpkg-buildflags", "cmake", "cpack", "ctest",
    "ninja", "lintian", "git", "xvfb-run", "clang++", "g++",
};

struct ScriptRun {
  bool ended = false;
  int exitCode = -1;
  std::string out, err;
};

class ScriptsCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(TAVELIN_SOURCE_DIR "/scripts", tree_.host("scripts"), fs::copy_options::recursive);
    for (const char* command : kWorkCommands) {
      const std::string standIn = standIns_.Write(
          command, "#!/bin/sh\necho \"" + std::string(command) + " $*\" >>'" + calls() + "'\nexit 1\n");
      fs::permissions(standIn, fs::perms::owner_all, fs::perm_options::add);
    }
  }

  std::string calls() const { return standIns_.host("calls.txt"); }

  // The programs of scripts/ (the sourced helpers, not executable, are not).
  static std::vector<std::string> Scripts() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(TAVELIN_SOURCE_DIR "/scripts"))
      if (entry.is_regular_file() &&
          (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none)
        names.push_back(entry.path().filename().string());
    return names;
  }

  ScriptRun Run(const std::string& script, const QString& argument) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", Q(standIns_.host()) + ":" + environment.value("PATH"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(Q(tree_.host()));
    process.start(Q(tree_.host("scripts/" + script)), {argument});
    ScriptRun run;
    run.ended = process.waitForFinished(30000);
    if (!run.ended) {
      process.kill();
      process.waitForFinished(5000);
    }
    if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
  }

  // What the last run did besides answering: stand-ins called, files made
  // in the tree beside scripts/. Clears both for the next run.
  std::string WorkDone() {
    std::string work = ReadWholeFile(calls());
    fs::remove(calls());
    std::vector<fs::path> made;
    for (const fs::directory_entry& entry : fs::directory_iterator(tree_.path()))
      if (entry.path().filename() != "scripts") made.push_back(entry.path());
    for (const fs::path& path : made) {
      work += "made " + path.string() + "\n";
      fs::remove_all(path);
    }
    return work;
  }

  TempDir tree_;
  TempDir standIns_;
};

TEST_F(ScriptsCommandLineTest, HelpPrintsUsageAndUnknownOptionIsRefusedBeforeAnyWork) {
  const std::vector<std::string> scripts = Scripts();
  for (const char* expected : {"setup", "test", "package", "demo", "screenshots", "ctest-report"})
    EXPECT_NE(std::find(scripts.begin(), scripts.end(), expected), scripts.end()) << expected;

  for (const std::string& script : scripts) {
    SCOPED_TRACE("scripts/" + script);
    const ScriptRun help = Run(script, "--help");
    EXPECT_TRUE(help.ended);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_NE(help.out.find("scripts/" + script), std::string::npos)
        << "usage does not name the script:\n" << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(WorkDone(), "");

    const ScriptRun bogus = Run(script, "--bogus");
    EXPECT_TRUE(bogus.ended);
    EXPECT_EQ(bogus.exitCode, 2) << bogus.out;
    EXPECT_NE(bogus.err.find("--bogus"), std::string::npos) << bogus.err;
    EXPECT_EQ(bogus.out, "");
    EXPECT_EQ(WorkDone(), "");
  }
}

}  // namespace
