// Runs every command block (```sh) of the README's "Installing" and
// "Configuring" sections as written, in order, in a temporary root, so that the section cannot drift
// from what the programs and packages do. The paths of the prefix, the
// package's /usr, the installation folder, the desktop entry and /etc are
// moved below the root; `apt` is a stand-in that unpacks the package files
// it is given there and removes them again; the packages are those of
// scripts/package in the build's package folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/ReleasePackages.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

struct Block {
  std::string heading;   // the "### ..." line above the block
  std::string commands;  // the block's text
};

// The ```sh blocks of the sections "## Installing" and "## Configuring",
// in order; none when either section is missing.
std::vector<Block> InstallingBlocks(const std::string& readme) {
  std::vector<Block> blocks;
  for (const char* title : {"\n## Installing\n", "\n## Configuring\n"}) {
    const size_t begin = readme.find(title);
    if (begin == std::string::npos) return {};
    const size_t end = readme.find("\n## ", begin + 1);
    const std::string section = readme.substr(begin, end - begin);
    std::string heading;
    size_t at = 0;
    while (at < section.size()) {
      const size_t lineEnd = std::min(section.find('\n', at), section.size());
      const std::string line = section.substr(at, lineEnd - at);
      if (line.rfind("### ", 0) == 0) heading = line;
      if (line == "```sh") {
        const size_t close = section.find("\n```\n", lineEnd);
        if (close == std::string::npos) break;
        blocks.push_back({heading, section.substr(lineEnd + 1, close - lineEnd)});
        at = close + 5;
        continue;
      }
      at = lineEnd + 1;
    }
  }
  return blocks;
}

// The commands with every path of the machine that the section changes
// moved below `root`, and the package folder replaced by `packages`.
std::string MoveIntoRoot(const std::string& commands, const std::string& root,
                         const std::string& packages) {
  const std::vector<std::pair<std::string, std::string>> moves = {
      {"scripts/package", "scripts/package '" + packages + "'"},
      {"./build-package", packages},
      {"build-package", packages},
      {"/usr/local", root + "/usr/local"},
      {"/usr/bin", root + "/usr/bin"},
      {"/usr/lib", root + "/usr/lib"},
      {"/usr/share", root + "/usr/share"},
      {"/srv/schule", root + "/srv/schule"},
      {"/etc/", root + "/etc/"},
  };
  const auto startsPath = [&](size_t at) {
    if (at == 0) return true;
    const char before = commands[at - 1];
    return !(std::isalnum(static_cast<unsigned char>(before)) || before == '/' ||
             before == '.' || before == '-' || before == '_');
  };
  std::string moved;
  for (size_t at = 0; at < commands.size();) {
    bool replaced = false;
    for (const auto& [from, to] : moves) {
      if (commands.compare(at, from.size(), from) == 0 && startsPath(at)) {
        moved += to;
        at += from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) moved += commands[at++];
  }
  return moved;
}

constexpr const char* kAptStandIn = R"sh(#!/bin/sh
# apt as the README uses it, inside the test's root: install unpacks the
# package files given, keeping configuration files already there as apt
# does; remove deletes the files of the packages named.
set -e
root="$TEST_ROOT"
lists="$root/var/lib/apt-stand-in"
mkdir -p "$lists"
command=$1
shift
for item; do
  case $item in -*) continue ;; esac
  case $command in
    install)
      case $item in */*) ;; *) echo "E: Unable to locate package $item" >&2; exit 100 ;; esac
      [ -f "$item" ] || { echo "E: Unsupported file $item given on commandline" >&2; exit 100; }
      kept="$lists/kept"
      conffiles=$(dpkg-deb --ctrl-tarfile "$item" | tar -xOf - ./conffiles 2>/dev/null || true)
      for file in $conffiles; do
        [ -f "$root$file" ] && mkdir -p "$(dirname "$kept$file")" && cp -p "$root$file" "$kept$file"
      done
      dpkg-deb -x "$item" "$root"
      for file in $conffiles; do
        [ -f "$kept$file" ] && mv "$kept$file" "$root$file"
      done
      dpkg-deb --fsys-tarfile "$item" | tar -t >"$lists/$(dpkg-deb --field "$item" Package).list"
      ;;
    remove)
      [ -f "$lists/$item.list" ] || { echo "E: Unable to locate package $item" >&2; exit 100; }
      while IFS= read -r entry; do
        case $entry in */) ;; *) rm -f "$root/${entry#./}" ;; esac
      done <"$lists/$item.list"
      rm "$lists/$item.list"
      ;;
    *) echo "apt stand-in: '$command' is not one the README uses" >&2; exit 100 ;;
  esac
done
)sh";

struct ScriptRun {
  int exitCode = -1;
  std::string output;
};

class ReadmeInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.host("home/anna"));
    fs::create_directories(root_.host("etc"));
    fs::create_directories(root_.host("usr/share/applications"));
    const std::string apt = root_.Write("stand-ins/apt", kAptStandIn);
    fs::permissions(apt, fs::perms::owner_all, fs::perm_options::add);
  }

  // Runs the blocks as one shell script from the source folder (each block
  // starts there, as a reader in the source tree would run it).
  ScriptRun RunBlocks(const std::vector<Block>& blocks, const std::string& before = "") {
    std::string script = "set -e\ncd '" TAVELIN_SOURCE_DIR "'\n" + before;
    for (const Block& block : blocks)
      script += "cd '" TAVELIN_SOURCE_DIR "'\necho '== " + block.heading + "'\n" +
                MoveIntoRoot(block.commands, root_.host(), testing_support::PackageBuildFolder());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TEST_ROOT", QString::fromStdString(root_.host()));
    environment.insert("HOME", QString::fromStdString(root_.host("home/anna")));
    environment.insert("PATH", QString::fromStdString(root_.host("stand-ins") + ":" +
                                                      root_.host("usr/bin") + ":" +
                                                      root_.host("usr/local/bin") + ":") +
                                   environment.value("PATH"));
    environment.remove("TAVELIN_DRIVES");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("TAVELIN_DEMO_SECONDS", "1");
    environment.insert("TAVELIN_DEMO_RECORD", QString::fromStdString(root_.host("demo-record.txt")));
    QProcess shell;
    shell.setProcessEnvironment(environment);
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start("bash", {"-c", QString::fromStdString(script)});
    ScriptRun run;
    if (shell.waitForFinished(25 * 60 * 1000) && shell.exitStatus() == QProcess::NormalExit)
      run.exitCode = shell.exitCode();
    else
      shell.kill();
    run.output = shell.readAll().toStdString() + "\n---- script ----\n" + script;
    return run;
  }

  // Whether any file or link is left below `folder` of the root.
  std::vector<std::string> FilesBelow(const std::string& folder) const {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root_.host(folder), error), end; it != end;
         it.increment(error))
      if (!it->is_directory(error) || it->is_symlink(error)) files.push_back(it->path().string());
    return files;
  }

  TempDir root_;
};

TEST_F(ReadmeInstallTest, EveryCommandOfInstallingWorksAsWritten) {
  const std::vector<Block> blocks = InstallingBlocks(ReadWholeFile(TAVELIN_SOURCE_DIR "/README.md"));
  ASSERT_GE(blocks.size(), 8u) << "README: too few ```sh blocks under ## Installing and ## Configuring";
  std::vector<Block> installing, removing;
  for (const Block& block : blocks)
    (block.heading.find("Removing") != std::string::npos ? removing : installing).push_back(block);
  ASSERT_FALSE(removing.empty()) << "README: no block for removing";

  const ScriptRun install = RunBlocks(installing);
  ASSERT_EQ(install.exitCode, 0) << install.output;

  // Step 1: the package and the prefix install, each with every program,
  // the launcher off the PATH.
  for (const std::string prefix : {"usr/", "usr/local/"}) {
    for (const char* tool : {"tavelin-sync", "tavelin-versioninfo", "tavelin-post-message",
                             "tavelin-demo-program"})
      EXPECT_TRUE(fs::is_regular_file(root_.host(prefix + "bin/" + tool))) << prefix << tool;
    EXPECT_TRUE(fs::is_regular_file(root_.host(prefix + "lib/tavelin-zelvat/Tavelin Zelvat"))) << prefix;
    EXPECT_FALSE(fs::exists(root_.host(prefix + "bin/Tavelin Zelvat"))) << prefix;
  }
  EXPECT_TRUE(fs::is_regular_file(root_.host("usr/include/tavelin/tavelin_client.h")));
  EXPECT_TRUE(fs::is_regular_file(root_.host("usr/local/include/tavelin/tavelin_client.h")));

  // Step 2: the launcher in the installation folder leads to a program, and
  // started there it started the demo program, which answered.
  const std::string launcher = root_.host("srv/schule/Tavelin/Tavelin Zelvat");
  EXPECT_TRUE(fs::is_regular_file(launcher)) << "dangling or missing: " << launcher;
  std::string record;
  for (int i = 0; i < 300 && record.find("handshake:") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    record = ReadWholeFile(root_.host("demo-record.txt"));
  }
  EXPECT_NE(record.find("/HWND:"), std::string::npos) << record;
  EXPECT_NE(record.find("handshake:      close message sent"), std::string::npos) << record;

  // Step 3: the desktop entry starts the launcher of step 2 in its folder.
  const std::string entry = ReadWholeFile(root_.host("usr/share/applications/tavelin-zelvat.desktop"));
  EXPECT_NE(entry.find("\"/srv/schule/Tavelin/Tavelin Zelvat\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nPath=/srv/schule/Tavelin\n"), std::string::npos) << entry;

  // Configuring: the drive map file the package brought (its folder moved
  // below the root like every other), with the entries added below its
  // comments, and the settings file beside the launcher.
  const std::string drives = ReadWholeFile(root_.host("etc/tavelin/drives"));
  EXPECT_EQ(drives.rfind("# ", 0), 0u) << drives;
  EXPECT_NE(drives.find("\nS:=" + root_.host("srv/schule") + "\nZ:=/\n"), std::string::npos)
      << drives;
  EXPECT_NE(ReadWholeFile(root_.host("srv/schule/Tavelin/Tavelin Zelvat.ini")).find("\nlocalcache=1\n"),
            std::string::npos);

  // Removing, after the packages were made once more: the prefix install's
  // list of files is its own, so nothing of either install is left.
  const ScriptRun remove = RunBlocks(removing, "scripts/package '" + testing_support::PackageBuildFolder() +
                                             "' >/dev/null\n");
  ASSERT_EQ(remove.exitCode, 0) << remove.output;
  for (const char* folder : {"usr/local", "usr/bin", "usr/lib", "usr/include", "usr/share/man",
                             "usr/share/doc", "usr/share/icons"})
    EXPECT_EQ(FilesBelow(folder), std::vector<std::string>()) << folder;
}

}  // namespace
