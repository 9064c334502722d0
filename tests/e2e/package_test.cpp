// The Debian packages that scripts/package makes: lintian finds nothing to
// report (hardening included), and they hold what administrators and
// desktops look for: manual pages found by the programs' names, the icon in
// its sizes, the documentation with an example desktop entry, the drive map
// as a configuration file, the header in the -dev package only. The version
// and the changelog come from the source's git history.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pathmap.h"
#include "testing/ReleasePackages.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::ReleasePackages;
using testing_support::TempDir;

struct Outcome {
  int exitCode = -1;
  std::string output;
};

Outcome Execute(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  Outcome run;
  if (process.waitForFinished(10 * 60 * 1000) && process.exitStatus() == QProcess::NormalExit)
    run.exitCode = process.exitCode();
  run.output = process.readAll().toStdString();
  return run;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Width and height of a PNG file from its IHDR chunk; 0 x 0 when it is none.
std::pair<unsigned, unsigned> PngSize(const std::string& path) {
  const std::string data = ReadWholeFile(path);
  if (data.size() < 24 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  const auto number = [&](size_t at) {
    unsigned value = 0;
    for (size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(data[i]);
    return value;
  };
  return {number(16), number(20)};
}

class PackageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { packages_ = new ReleasePackages(testing_support::BuildReleasePackages()); }
  static void TearDownTestSuite() { delete packages_; }

  void SetUp() override { ASSERT_TRUE(packages_->ok) << packages_->output; }

  static std::string Unpack(const TempDir& root, const std::string& deb) {
    const Outcome unpack = Execute("dpkg-deb", {"-x", Q(deb), Q(root.host())});
    EXPECT_EQ(unpack.exitCode, 0) << unpack.output;
    return root.host();
  }

  static ReleasePackages* packages_;
};

ReleasePackages* PackageTest::packages_ = nullptr;

TEST_F(PackageTest, LintianReportsNoErrorsWarningsOrMissingHardening) {
  const Outcome lint = Execute("lintian", {"--pedantic", "--display-info", "--tag-display-limit", "0",
                                       Q(packages_->programs), Q(packages_->dev)});
  ASSERT_NE(lint.exitCode, -1) << lint.output;
  for (const std::string& line : Lines(lint.output)) {
    // "E: package: tag details"; info and pedantic notes are printed for the
    // record, except the hardening ones, overrides that silence nothing and
    // sections that stripping should have removed.
    const bool serious = line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0;
    EXPECT_FALSE(serious) << line;
    for (const char* tag : {": hardening-", " unused-override ", " mismatched-override ",
                            " binary-has-unneeded-section "})
      EXPECT_EQ(line.find(tag), std::string::npos) << line;
  }
  std::printf("lintian --pedantic --display-info:\n%s", lint.output.c_str());
}

TEST_F(PackageTest, ProgramsPackageHoldsManualPagesIconsAndDocumentation) {
  TempDir scratch;
  const std::string root = Unpack(scratch, packages_->programs);
  const std::string man = root + "/usr/share/man";
  for (const char* program : {"Tavelin Zelvat", "tavelin-zelvat", "tavelin-sync",
                              "tavelin-versioninfo", "tavelin-post-message",
                              "tavelin-demo-program"}) {
    const Outcome where = Execute("man", {"-M", Q(man), "-w", program});
    EXPECT_EQ(where.exitCode, 0) << program << "\n" << where.output;
    EXPECT_NE(where.output.find("/man1/"), std::string::npos) << program << "\n" << where.output;
  }

  for (unsigned size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u}) {
    const std::string icon = root + "/usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                             std::to_string(size) + "/apps/tavelin-zelvat.png";
    EXPECT_EQ(PngSize(icon), std::make_pair(size, size)) << icon;
  }
  const std::string svg = ReadWholeFile(root + "/usr/share/icons/hicolor/scalable/apps/tavelin-zelvat.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);

  // Programs stripped like Debian's: no compiler notes left. The launcher
  // lies off the PATH.
  EXPECT_FALSE(fs::exists(root + "/usr/bin/Tavelin Zelvat"));
  std::vector<fs::path> programs = {root + "/usr/lib/tavelin-zelvat/Tavelin Zelvat"};
  for (const fs::directory_entry& tool : fs::directory_iterator(root + "/usr/bin"))
    programs.push_back(tool.path());
  for (const fs::path& program : programs) {
    const Outcome sections = Execute("readelf", {"-S", "--wide", Q(program.string())});
    EXPECT_EQ(sections.exitCode, 0) << sections.output;
    EXPECT_EQ(sections.output.find(" .comment "), std::string::npos) << program;
    EXPECT_EQ(sections.output.find(" .note "), std::string::npos) << program;
  }

  const std::string doc = root + "/usr/share/doc/tavelin-zelvat/";
  EXPECT_EQ(ReadWholeFile(doc + "copyright")
                .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  // gzip -9n: no file name (flag bit 3) and no time stamp in the header.
  const std::string changelog = ReadWholeFile(doc + "changelog.Debian.gz");
  ASSERT_GE(changelog.size(), 10u);
  EXPECT_EQ(changelog.compare(0, 2, "\x1f\x8b"), 0);
  EXPECT_EQ(changelog[3] & 0x08, 0) << "file name stored";
  EXPECT_EQ(changelog.substr(4, 4), std::string(4, '\0')) << "time stamp stored";
  const Outcome version = Execute("dpkg-deb", {"--field", Q(packages_->programs), "Version"});
  const Outcome head = Execute("sh", {"-c", Q("gzip -dc '" + doc + "changelog.Debian.gz' | head -n 1")});
  EXPECT_EQ(head.output.rfind("tavelin-zelvat (" + Lines(version.output).at(0) + ") ", 0), 0u)
      << head.output;

  // Documents over 4 kB are compressed, as Debian does; the README is the
  // source's own.
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(doc)) {
    if (!file.is_regular_file() || file.path().filename() == "copyright") continue;
    if (file.path().extension() != ".gz") EXPECT_LE(file.file_size(), 4096u) << file.path();
  }
  const Outcome readme = Execute("gzip", {"-dc", Q(doc + "README.md.gz")});
  EXPECT_EQ(readme.output, ReadWholeFile(TAVELIN_SOURCE_DIR "/README.md"));

  // No menu entry, only the example; the example is valid, names the
  // installed icon and starts the launcher by its name.
  EXPECT_FALSE(fs::exists(root + "/usr/share/applications"));
  const std::string entry = doc + "examples/tavelin-zelvat.desktop";
  const Outcome validate = Execute("desktop-file-validate", {Q(entry)});
  EXPECT_EQ(validate.exitCode, 0) << validate.output;
  EXPECT_EQ(validate.output, "");
  const std::string text = ReadWholeFile(entry);
  EXPECT_NE(text.find("\nIcon=tavelin-zelvat\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/Tavelin Zelvat\"\n"), std::string::npos) << text;

  EXPECT_FALSE(fs::exists(root + "/usr/include")) << "the header belongs to the -dev package";
}

// The version counts the commits, so that a package of a later commit
// replaces the installed one; the changelog's date is the last commit's, so
// that two builds of one source agree. A source without its git history (an
// unpacked archive) has no count, and the date of its files.
TEST_F(PackageTest, VersionAndChangelogDateComeFromTheLastCommit) {
  const Outcome commits =
      Execute("git", {"-C", TAVELIN_SOURCE_DIR, "rev-list", "--count", "HEAD"});
  const Outcome shallow =
      Execute("git", {"-C", TAVELIN_SOURCE_DIR, "rev-parse", "--is-shallow-repository"});
  const std::string version =
      Lines(Execute("dpkg-deb", {"--field", Q(packages_->programs), "Version"}).output).at(0);
  Outcome date;
  if (commits.exitCode == 0 && shallow.output == "true\n") {
    // A shallow clone holds too few commits to count them.
    EXPECT_EQ(version, std::string(TAVELIN_PROJECT_VERSION) + "-1");
    const Outcome commitTime =
        Execute("git", {"-C", TAVELIN_SOURCE_DIR, "log", "-1", "--format=%ct"});
    date = Execute("date", {"-u", "-R", "-d", Q("@" + Lines(commitTime.output).at(0))});
  } else if (commits.exitCode == 0) {
    const std::string counted =
        std::string(TAVELIN_PROJECT_VERSION) + "+git" + Lines(commits.output).at(0);
    // "+gitN-1", or "+gitN.changedTIME-1" while tracked files differ from HEAD.
    EXPECT_TRUE(version == counted + "-1" || version.rfind(counted + ".changed", 0) == 0) << version;
    const Outcome commitTime =
        Execute("git", {"-C", TAVELIN_SOURCE_DIR, "log", "-1", "--format=%ct"});
    date = Execute("date", {"-u", "-R", "-d", Q("@" + Lines(commitTime.output).at(0))});
  } else {
    EXPECT_EQ(version, std::string(TAVELIN_PROJECT_VERSION) + "-1");
    date = Execute("date", {"-u", "-R", "-r", TAVELIN_SOURCE_DIR "/CMakeLists.txt"});
  }

  TempDir scratch;
  const std::string root = Unpack(scratch, packages_->programs);
  const Outcome changelog =
      Execute("gzip", {"-dc", Q(root + "/usr/share/doc/tavelin-zelvat/changelog.Debian.gz")});
  const std::string trailer = Lines(changelog.output).back();
  EXPECT_EQ(trailer.substr(trailer.rfind(">  ") + 3), Lines(date.output).at(0)) << changelog.output;
}

// /etc/tavelin/drives comes as a configuration file that maps nothing until
// the administrator adds entries.
TEST_F(PackageTest, DriveMapTemplateIsAConfigurationFileWithoutEntries) {
  TempDir scratch;
  const std::string root = Unpack(scratch, packages_->programs);
  const Outcome conffiles =
      Execute("sh", {"-c", Q("dpkg-deb --ctrl-tarfile '" + packages_->programs +
                             "' | tar -xOf - ./conffiles")});
  EXPECT_EQ(conffiles.output, "/etc/tavelin/drives\n");
  const auto content = platform::ReadDriveMapFile(root + "/etc/tavelin/drives");
  ASSERT_TRUE(content.has_value());
  EXPECT_TRUE(content->entries.empty());
  EXPECT_TRUE(content->problems.empty());
  EXPECT_NE(ReadWholeFile(root + "/etc/tavelin/drives").find("LETTER:=HOSTPATH"), std::string::npos);
}

TEST_F(PackageTest, DevPackageHoldsTheClientHeaderForEveryArchitecture) {
  TempDir scratch;
  const std::string root = Unpack(scratch, packages_->dev);
  EXPECT_TRUE(fs::is_regular_file(root + "/usr/include/tavelin/tavelin_client.h"));
  EXPECT_TRUE(fs::is_regular_file(root + "/usr/share/doc/tavelin-zelvat-dev/copyright"));
  EXPECT_FALSE(fs::exists(root + "/usr/bin"));
  const Outcome architecture = Execute("dpkg-deb", {"--field", Q(packages_->dev), "Architecture"});
  EXPECT_EQ(architecture.output, "all\n");
}

}  // namespace
