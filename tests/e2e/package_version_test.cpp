// The version of the Debian packages (packaging/version.cmake): apt replaces
// an installed package only with one whose version sorts later, so each
// build from a changed source must sort after the one before it, by dpkg's
// own comparison, and two builds of the same source must agree.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <string>

#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

QString Q(const std::string& text) { return QString::fromStdString(text); }

struct Outcome {
  int exitCode = -1;
  std::string output;
};

Outcome Execute(const QString& program, const QStringList& arguments, const std::string& folder = "",
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setProcessEnvironment(environment);
  if (!folder.empty()) process.setWorkingDirectory(Q(folder));
  process.start(program, arguments);
  Outcome run;
  if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
    run.exitCode = process.exitCode();
  run.output = process.readAll().trimmed().toStdString();
  return run;
}

// Runs `body` after including packaging/version.cmake; returns what it
// printed with message().
std::string CmakeScript(const TempDir& scratch, const std::string& body) {
  const std::string script = scratch.Write(
      "version-probe.cmake", "include(\"" TAVELIN_SOURCE_DIR "/packaging/version.cmake\")\n" + body);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("SOURCE_DATE_EPOCH");
  const Outcome run = Execute(TAVELIN_CMAKE_COMMAND, {"-P", Q(script)}, "", environment);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return run.output;
}

// The upstream version for a project version, a commit count and a change
// time (both may be empty).
std::string Upstream(const std::string& project, const std::string& commits, const std::string& changed) {
  TempDir scratch;
  return CmakeScript(scratch, "tavelin_upstream_version(v \"" + project + "\" \"" + commits + "\" \"" +
                                  changed + "\")\nmessage(\"${v}\")\n");
}

// "upstream version|changelog date" of the source folder `source`.
std::string SourceVersion(const std::string& source) {
  TempDir scratch;
  return CmakeScript(scratch,
                     "tavelin_source_state(\"" + source + "\" commits changed epoch)\n"
                     "tavelin_upstream_version(v 2026.12.1.0 \"${commits}\" \"${changed}\")\n"
                     "tavelin_changelog_date(d \"${epoch}\")\nmessage(\"${v}|${d}\")\n");
}

// Whether dpkg sorts package version `earlier` (with Debian revision 1)
// before `later`.
bool SortsBefore(const std::string& earlier, const std::string& later) {
  return Execute("dpkg", {"--compare-versions", Q(earlier + "-1"), "lt", Q(later + "-1")}).exitCode == 0;
}

struct SourceStep {
  std::string project, commits, changed;
};

struct OrderCase {
  const char* name;
  SourceStep earlier, later;
};

TEST(PackageVersionTest, EachChangeOfTheSourceSortsLater) {
  const OrderCase cases[] = {
      {"next commit", {"2026.12.1.0", "9", ""}, {"2026.12.1.0", "10", ""}},
      {"next commit, more digits", {"2026.12.1.0", "99", ""}, {"2026.12.1.0", "100", ""}},
      {"files changed after the commit", {"2026.12.1.0", "215", ""},
       {"2026.12.1.0", "215", "20261217153000"}},
      {"files changed once more", {"2026.12.1.0", "215", "20261217153000"},
       {"2026.12.1.0", "215", "20261217153001"}},
      {"changes committed", {"2026.12.1.0", "215", "20261217153000"}, {"2026.12.1.0", "216", ""}},
      {"new release", {"2026.12.1.0", "300", "20261217153000"}, {"2026.12.2.0", "301", ""}},
  };
  for (const OrderCase& c : cases) {
    const std::string earlier = Upstream(c.earlier.project, c.earlier.commits, c.earlier.changed);
    const std::string later = Upstream(c.later.project, c.later.commits, c.later.changed);
    EXPECT_TRUE(SortsBefore(earlier, later)) << c.name << ": " << earlier << " before " << later;
    EXPECT_FALSE(SortsBefore(later, earlier)) << c.name << ": " << later << " before " << earlier;
  }
  EXPECT_EQ(Upstream("2026.12.1.0", "215", ""), "2026.12.1.0+git215");
  EXPECT_EQ(Upstream("2026.12.1.0", "", ""), "2026.12.1.0");
}

class PackageVersionOfSourceTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write("CMakeLists.txt", "project(Probe)\n");
    root_.Write("main.cpp", "int main() {}\n");
    ASSERT_EQ(Git({"init", "-q"}).exitCode, 0);
  }

  Outcome Git(const QStringList& arguments, const std::string& date = "2026-03-04T05:06:07Z") {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_AUTHOR_DATE", Q(date));
    environment.insert("GIT_COMMITTER_DATE", Q(date));
    return Execute("git",
                   QStringList{"-c", "user.name=Probe", "-c", "user.email=probe@schule.example"} +
                       arguments,
                   root_.host(), environment);
  }

  void Commit(const std::string& date) {
    ASSERT_EQ(Git({"add", "-A"}).exitCode, 0);
    const Outcome commit = Git({"commit", "-q", "-m", "probe"}, date);
    ASSERT_EQ(commit.exitCode, 0) << commit.output;
  }

  TempDir root_;
};

TEST_F(PackageVersionOfSourceTreeTest, CommitsAndChangedFilesGiveLaterVersionsAndTheCommitDate) {
  Commit("2026-03-04T05:06:07Z");
  // A build folder is not part of the source: untracked files change nothing.
  root_.Write("build/CMakeCache.txt", "built\n");
  const std::string first = SourceVersion(root_.host());
  EXPECT_EQ(first, "2026.12.1.0+git1|Wed, 04 Mar 2026 05:06:07 +0000");
  EXPECT_EQ(SourceVersion(root_.host()), first) << "two builds of the same source";

  root_.Write("main.cpp", "int main() { return 1; }\n");
  const std::string changed = SourceVersion(root_.host());
  const std::string changedVersion = changed.substr(0, changed.find('|'));
  EXPECT_TRUE(SortsBefore("2026.12.1.0+git1", changedVersion)) << changed;
  EXPECT_EQ(changed.substr(changed.find('|')), "|Wed, 04 Mar 2026 05:06:07 +0000");

  Commit("2026-03-05T10:00:00Z");
  const std::string second = SourceVersion(root_.host());
  EXPECT_EQ(second, "2026.12.1.0+git2|Thu, 05 Mar 2026 10:00:00 +0000");
  EXPECT_TRUE(SortsBefore(changedVersion, "2026.12.1.0+git2"));
}

TEST_F(PackageVersionOfSourceTreeTest, ShallowCloneHasNoCommitCountButTheCommitDate) {
  Commit("2026-03-04T05:06:07Z");
  root_.Write("main.cpp", "int main() { return 2; }\n");
  Commit("2026-03-05T10:00:00Z");
  TempDir clones;
  const Outcome clone = Execute("git", {"clone", "-q", "--depth", "1", Q("file://" + root_.host()),
                                        Q(clones.host("shallow"))});
  ASSERT_EQ(clone.exitCode, 0) << clone.output;
  EXPECT_EQ(SourceVersion(clones.host("shallow")), "2026.12.1.0|Thu, 05 Mar 2026 10:00:00 +0000");
}

TEST_F(PackageVersionOfSourceTreeTest, UnpackedArchiveInsideAnotherRepositoryHasNoCommitCount) {
  Commit("2026-03-04T05:06:07Z");
  // An unpacked source archive: git archive stamps its files with the
  // commit's time, which the changelog then carries.
  const std::string archive = root_.MakeDir("unpacked/tavelin-zelvat");
  const std::string cmakeLists = root_.Write("unpacked/tavelin-zelvat/CMakeLists.txt", "project(P)\n");
  fs::last_write_time(cmakeLists, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  const Outcome dated = Execute("date", {"-u", "-R", "-r", Q(cmakeLists)});
  EXPECT_EQ(SourceVersion(archive), "2026.12.1.0|" + dated.output);
}

}  // namespace
