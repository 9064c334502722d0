// The Linux file system against a temporary folder mapped as drive T:.
#include "platform/filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/versionresource.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::DirEntry;
using platform::ListDetail;
using testing_support::ReadWholeFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr unsigned kCopyFlags = 0x615;
constexpr unsigned kDeleteFileFlags = 0x614;
constexpr unsigned kDeleteFolderFlags = 0x415;

struct stat StatOf(const std::string& host) {
  struct stat st {};
  EXPECT_EQ(lstat(host.c_str(), &st), 0) << host;
  return st;
}

class FileSystemTest : public testing::Test {
 protected:
  TempDir dir;
  std::string mapText = "T:=" + dir.host() + ";Z:=/";
  ScopedEnv env{"TAVELIN_DRIVES", mapText.c_str()};
  platform::FileSystem fs;  // the Linux one, whatever a test installed

  static std::string W(const std::string& relative) { return "T:\\" + relative; }

  std::vector<std::string> Names(const std::string& folder, const std::string& pattern,
                                 ListDetail detail = ListDetail::kDetails) {
    std::vector<DirEntry> entries;
    EXPECT_TRUE(fs.List(folder, pattern, entries, detail));
    std::vector<std::string> names;
    for (const DirEntry& e : entries) names.push_back(e.name + (e.isDirectory ? "\\" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }

  // Gives a file a fixed last-write time and permission bits.
  void Stamp(const std::string& host, time_t seconds, long nanos, mode_t mode) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_EQ(chmod(host.c_str(), mode), 0);
  }
};

TEST_F(FileSystemTest, AttributesOfEveryKindOfEntry) {
  dir.Write("file.txt", "abc");
  dir.Write(".hidden", "");
  dir.MakeDir("folder");
  const std::string readOnly = dir.Write("ro.txt", "x");
  chmod(readOnly.c_str(), 0444);
  fs::create_directory_symlink(dir.host("folder"), dir.host("folderlink"));
  fs::create_symlink(dir.host("gone"), dir.host("dangling"));

  using namespace platform;
  EXPECT_EQ(fs.Attributes(W("file.txt")), kAttrArchive);
  EXPECT_EQ(fs.Attributes(W(".hidden")), kAttrArchive | kAttrHidden);
  EXPECT_EQ(fs.Attributes(W("ro.txt")), kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(fs.Attributes(W("folder")), kAttrDirectory);
  EXPECT_EQ(fs.Attributes(W("folder\\")), kAttrDirectory);
  EXPECT_EQ(fs.Attributes("T:"), kAttrDirectory);
  EXPECT_EQ(fs.Attributes(W("folderlink")), kAttrDirectory | kAttrReparsePoint);
  // A link that leads nowhere exists as nothing for the attribute test; the
  // single-name lookup still finds it, as a link, so that it can be deleted.
  EXPECT_EQ(fs.Attributes(W("dangling")), std::nullopt);
  const std::optional<DirEntry> dangling = fs.FindFirst(W("dangling"));
  ASSERT_TRUE(dangling);
  EXPECT_TRUE(dangling->isLink);
  EXPECT_FALSE(dangling->isDirectory);
  for (const std::string& path : {W("missing"), W("file.txt\\"), W("file.txt\\x"),
                                 std::string("Q:\\x"), std::string("\\\\srv\\share"), std::string()})
    EXPECT_EQ(fs.Attributes(path), std::nullopt) << path;
}

struct PatternCase {
  const char* pattern;
  std::vector<std::string> expected;
};

TEST_F(FileSystemTest, ListMatchesWildcardsInBothDetailModes) {
  for (const char* name : {"a.txt", "b.TXT", "noext", ".hidden", "x.tar.gz"}) dir.Write(name, "12345");
  dir.MakeDir("sub");
  fs::create_directory_symlink(dir.host("sub"), dir.host("sublink"));
  // Names without a Windows form are not listed: joined to the folder they
  // would name something else.
  for (const char* odd : {"back\\slash", "star*", "what?"}) dir.Write(odd, "");

  const std::vector<std::string> all = {".hidden", "a.txt", "b.TXT", "noext", "sub\\", "sublink\\", "x.tar.gz"};
  const PatternCase cases[] = {
      {"*.*", all},
      {"*", all},
      {"*.txt", {"a.txt"}},
      {"?.*", {"a.txt", "b.TXT", "x.tar.gz"}},
      {"?.t*", {"a.txt", "x.tar.gz"}},  // letter case counts
      {"no*.*", {"noext"}},
      {"*.gz", {"x.tar.gz"}},
      {"sub", {"sub\\"}},
      {"*.t?t", {"a.txt"}},
      {"", {}},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(Names(W(""), c.pattern), c.expected) << c.pattern;
    EXPECT_EQ(Names(W(""), c.pattern, ListDetail::kNamesOnly), c.expected) << c.pattern;
  }

  std::vector<DirEntry> entries;
  ASSERT_TRUE(fs.List(W(""), "a.txt", entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_NE(entries[0].lastWriteNs, 0);
  EXPECT_NE(entries[0].fileId, 0u);
  ASSERT_TRUE(fs.List(W(""), "sublink", entries, ListDetail::kNamesOnly));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].isLink);
  EXPECT_TRUE(entries[0].isDirectory);
}

TEST_F(FileSystemTest, ListOfWhatIsNoFolderFails) {
  dir.Write("file.txt", "x");
  std::vector<DirEntry> entries(3);
  for (const std::string& folder : {W("missing"), W("file.txt"), std::string("Q:\\"), std::string("\\\\srv\\s")}) {
    EXPECT_FALSE(fs.List(folder, "*.*", entries)) << folder;
    EXPECT_TRUE(entries.empty());
  }
}

TEST_F(FileSystemTest, FindFirstLooksUpNamesAndPatterns) {
  dir.Write("data/one.bin", std::string(1000, 'x'));
  dir.MakeDir("data/folder");

  const auto file = fs.FindFirst(W("data\\one.bin"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "one.bin");
  EXPECT_EQ(file->size, 1000u);
  const auto pattern = fs.FindFirst(W("data\\*.bin"));
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->name, "one.bin");
  const auto folder = fs.FindFirst(W("data\\folder"));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->isDirectory);
  EXPECT_EQ(folder->size, 0u);
  for (const std::string& path : {W("data\\two.bin"), W("data\\*.exe"), W("data\\"), W("missing\\*.*"), std::string("T:\\")})
    EXPECT_EQ(fs.FindFirst(path), std::nullopt) << path;
}

TEST_F(FileSystemTest, CopyOfFolderContentKeepsTimesAndBits) {
  Stamp(dir.Write("src/Tavelin.exe", "program"), 1600000000, 123456789, 0755);
  Stamp(dir.Write("src/.hidden", "h"), 1500000000, 0, 0640);
  Stamp(dir.Write("src/lib/deep/data.bin", std::string(300000, 'd')), 1400000000, 5, 0600);
  dir.MakeDir("src/empty");
  dir.Write("old/target/Tavelin.exe", "an older program that is longer");
  dir.Write("old/target/keep.txt", "stays");

  for (const std::string& target : {W("new\\target"), W("old\\target\\")}) {
    ASSERT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), target), 0) << target;
    std::string host = dir.host(target.substr(3));
    std::replace(host.begin(), host.end(), '\\', '/');
    for (const char* name : {"/Tavelin.exe", "/.hidden", "/lib/deep/data.bin"}) {
      const struct stat src = StatOf(dir.host("src") + name);
      const struct stat dst = StatOf(host + name);
      EXPECT_EQ(dst.st_mtim.tv_sec, src.st_mtim.tv_sec) << name;
      EXPECT_EQ(dst.st_mtim.tv_nsec, src.st_mtim.tv_nsec) << name;
      EXPECT_EQ(dst.st_mode & 07777, src.st_mode & 07777) << name;
      EXPECT_TRUE(ReadWholeFile(host + name) == ReadWholeFile(dir.host("src") + name)) << name;
    }
    EXPECT_TRUE(fs::is_directory(host + "/empty"));
  }
  EXPECT_EQ(ReadWholeFile(dir.host("old/target/keep.txt")), "stays");
  // No temporary file is left behind by the replacement.
  EXPECT_EQ(Names(W("old\\target"), "*.*"),
            (std::vector<std::string>{".hidden", "Tavelin.exe", "empty\\", "keep.txt", "lib\\"}));
}

// Many files in flight: every folder gets its source's bits and time only
// after the last of its files is in place (a later rename would change
// the time), a read-only folder included, and every file is complete.
TEST_F(FileSystemTest, CopyOfManyFilesKeepsTheTimesAndBitsOfEveryFolder) {
  const std::vector<std::pair<std::string, mode_t>> folders = {
      {"src/a", 0750}, {"src/a/b", 0555}, {"src/c", 0700}, {"src/c/d/e", 0755}};
  for (const auto& [folder, mode] : folders)
    for (int i = 0; i < 150; ++i)
      Stamp(dir.Write(folder + "/f" + std::to_string(i), std::string(i * 100, 'x')),
            1500000000 + i, i, i % 2 ? 0644 : 0755);
  // Innermost first: bits and times of a folder change when entries are
  // made in it.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    Stamp(dir.host(it->first), 1400000000 + static_cast<time_t>(it->first.size()), 7, it->second);
  Stamp(dir.host("src/c/d"), 1300000000, 0, 0711);

  ASSERT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W("dst")), 0);
  for (const std::string folder : {"a", "a/b", "c", "c/d", "c/d/e"}) {
    const struct stat src = StatOf(dir.host("src/" + folder));
    const struct stat dst = StatOf(dir.host("dst/" + folder));
    EXPECT_EQ(dst.st_mtim.tv_sec, src.st_mtim.tv_sec) << folder;
    EXPECT_EQ(dst.st_mtim.tv_nsec, src.st_mtim.tv_nsec) << folder;
    EXPECT_EQ(dst.st_mode & 07777, src.st_mode & 07777) << folder;
  }
  for (const auto& [folder, mode] : folders) {
    const std::string target = "dst" + folder.substr(3);
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir.host(target)))
      count += entry.is_regular_file();
    EXPECT_EQ(count, 150u) << target;
    for (int i : {0, 77, 149}) {
      const std::string name = "/f" + std::to_string(i);
      EXPECT_EQ(ReadWholeFile(dir.host(target + name)), std::string(i * 100, 'x'));
      EXPECT_EQ(StatOf(dir.host(target + name)).st_mtim.tv_sec, 1500000000 + i);
    }
  }
}

// A watched copy reports on the thread that started it, never goes back,
// and its last report counts every file and byte of the tree; a copy
// started without a watch reports nothing, and the watch of an outer scope
// comes back when an inner one ends.
TEST_F(FileSystemTest, WatchedCopyReportsItsFilesAndBytes) {
  uint64_t bytes = 0;
  for (int i = 0; i < 120; ++i) {
    const std::string data(static_cast<size_t>(i) * 37, 'p');
    dir.Write((i % 3 ? "src/sub/f" : "src/f") + std::to_string(i), data);
    bytes += data.size();
  }
  dir.MakeDir("src/empty");
  std::vector<platform::CopyTally> outer, inner;
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  const auto keep = [&](std::vector<platform::CopyTally>& into) {
    return [&](const platform::CopyTally& tally) {
      elsewhere |= std::this_thread::get_id() != caller;
      into.push_back(tally);
    };
  };
  platform::ShellCopyWatch watch(keep(outer), std::chrono::milliseconds(0));
  {
    platform::ShellCopyWatch nested(keep(inner), std::chrono::milliseconds(0));
    ASSERT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W("one")), 0);
  }
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(outer.empty());
  ASSERT_FALSE(inner.empty());
  for (size_t i = 1; i < inner.size(); ++i) {
    EXPECT_GE(inner[i].files, inner[i - 1].files);
    EXPECT_GE(inner[i].bytes, inner[i - 1].bytes);
  }
  EXPECT_EQ(inner.back().files, 120u);
  EXPECT_EQ(inner.back().bytes, bytes);

  ASSERT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\sub\\f1"), W("two\\f1")), 0);
  ASSERT_FALSE(outer.empty());
  EXPECT_EQ(outer.back().files, 1u);
  EXPECT_EQ(outer.back().bytes, 37u);
  std::thread([&] {
    ASSERT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W("three")), 0);
  }).join();
  EXPECT_EQ(outer.back().files, 1u);
}

// The result is the error that comes first in the walk's order, whether a
// file copy (in flight on a worker) or the walk itself met it, and the
// copy goes on after it.
TEST_F(FileSystemTest, CopyOfAFolderReportsTheFirstErrorInWalkOrder) {
  for (int i = 0; i < 40; ++i) dir.Write("src/f" + std::to_string(i), std::string(256 * 1024, 'f'));
  for (const char* sub : {"src/d1", "src/d2", "src/d3"}) dir.Write(std::string(sub) + "/in.txt", "i");
  std::vector<std::string> order;
  for (const auto& entry : fs::directory_iterator(dir.host("src")))
    order.push_back(entry.path().filename().string());
  // A subfolder with entries before and after it in the listing.
  size_t folderAt = 0;
  for (size_t i = 1; i + 1 < order.size() && !folderAt; ++i)
    if (order[i][0] == 'd') folderAt = i;
  ASSERT_NE(folderAt, 0u);
  // A subfolder whose target name holds a file cannot be entered (ENOTDIR,
  // met by the walk); a file whose target name holds a folder cannot be
  // replaced (EISDIR, met by the worker).
  const auto fileBefore = [&] {
    for (size_t i = folderAt; i-- > 0;)
      if (order[i][0] == 'f') return order[i];
    return std::string();
  };
  const auto fileAfter = [&] {
    for (size_t i = folderAt + 1; i < order.size(); ++i)
      if (order[i][0] == 'f') return order[i];
    return std::string();
  };
  struct Case {
    std::string target, failingFile;
    int expected;
  };
  const std::vector<Case> cases = {{"dst1", fileBefore(), 5}, {"dst2", fileAfter(), 3}};
  for (const Case& c : cases) {
    if (c.failingFile.empty()) continue;
    dir.Write(c.target + "/" + order[folderAt], "a file");
    dir.MakeDir(c.target + "/" + c.failingFile + "/full");
    EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W(c.target)),
              c.expected)
        << c.failingFile;
    for (const std::string& name : order) {
      if (name == c.failingFile || name == order[folderAt]) continue;
      EXPECT_EQ(fs::file_size(dir.host(c.target + "/" + name + (name[0] == 'd' ? "/in.txt" : ""))),
                name[0] == 'd' ? 1u : 256u * 1024)
          << name;
    }
  }
}

TEST_F(FileSystemTest, CopyOfOneFileToATargetPath) {
  Stamp(dir.Write("src/a.txt", "new"), 1600000000, 0, 0644);
  dir.MakeDir("dst/a.txt/inside");

  // Missing target folders are created.
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\a.txt"), W("x\\y\\b.txt")), 0);
  EXPECT_EQ(ReadWholeFile(dir.host("x/y/b.txt")), "new");
  // A folder in the way is neither replaced nor entered.
  EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\a.txt"), W("dst\\a.txt")), 0);
  EXPECT_TRUE(fs::is_directory(dir.host("dst/a.txt/inside")));
  // A missing source fails and creates nothing.
  EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\gone.txt"), W("z\\gone.txt")), 0);
  EXPECT_FALSE(fs::exists(dir.host("z")));
  // Without one destination per source, an existing folder receives the file.
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, 0x614, W("src\\a.txt"), W("x")), 0);
  EXPECT_EQ(ReadWholeFile(dir.host("x/a.txt")), "new");
  EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\a.txt"), ""), 0);
  EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, "", W("x")), 0);
}

TEST_F(FileSystemTest, CopyReplacesALinkInTheTargetInsteadOfWritingThroughIt) {
  TempDir outside;
  const std::string victim = outside.Write("victim.txt", "untouched");
  dir.Write("src/f.txt", "copied");
  dir.MakeDir("dst");
  fs::create_symlink(victim, dir.host("dst/f.txt"));

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W("dst")), 0);
  EXPECT_EQ(ReadWholeFile(victim), "untouched");
  EXPECT_FALSE(fs::is_symlink(dir.host("dst/f.txt")));
  EXPECT_EQ(ReadWholeFile(dir.host("dst/f.txt")), "copied");
}

// A file copied onto one that is there replaces it, with its time and
// bits; a link is replaced, never written through; a folder stays. The
// same in an ordinary folder and in the guarded cache folder, which reach
// the target in different ways.
TEST_F(FileSystemTest, CopyOfOneFileReplacesAFileOrALinkButNoFolder) {
  TempDir outside;
  const std::string victim = outside.Write("victim.txt", "untouched");
  Stamp(dir.Write("src/f.txt", "neu"), 1600000000, 0, 0750);
  dir.MakeDir("guarded");
  fs::permissions(dir.host("guarded"), fs::perms::owner_all);
  ASSERT_EQ(platform::GuardCacheFolder(W("guarded\\"), false), "");
  for (const std::string folder : {"plain", "guarded"}) {
    SCOPED_TRACE(folder);
    dir.Write(folder + "/datei.txt", "alt, und länger");
    fs::create_symlink(victim, dir.host(folder + "/link.txt"));
    dir.MakeDir(folder + "/ordner.txt/innen");
    for (const char* name : {"datei.txt", "link.txt"}) {
      EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\f.txt"),
                                      W(folder + "\\" + name)),
                0)
          << name;
      const std::string copy = dir.host(folder + "/" + name);
      EXPECT_FALSE(fs::is_symlink(copy)) << name;
      EXPECT_EQ(ReadWholeFile(copy), "neu") << name;
      struct stat st;
      ASSERT_EQ(stat(copy.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1600000000) << name;
      EXPECT_EQ(st.st_mode & 0777, 0750u) << name;
    }
    EXPECT_EQ(ReadWholeFile(victim), "untouched");
    EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\f.txt"),
                                    W(folder + "\\ordner.txt")),
              0);
    EXPECT_TRUE(fs::is_directory(dir.host(folder + "/ordner.txt/innen")));
  }
}

// A copy killed part-way (here by the signal of a file size limit, which
// leaves no chance to clean up) leaves nothing under the target's real
// name, neither for a new target nor for one it replaces: at most a
// temporary file, which the next synchronisation removes as surplus.
TEST_F(FileSystemTest, ACopyKilledPartWayLeavesNoPartialFile) {
  const std::string big = dir.Write("src/big.bin", std::string(4 << 20, 'b'));
  dir.Write("dst/old/big.bin", "alt");
  dir.MakeDir("dst/new");
  struct Case {
    const char* name;
    std::function<bool()> copy;
    const char* folder;
  };
  const Case cases[] = {
      {"shell copy to a new file",
       [&] { return fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\big.bin"),
                                          W("dst\\new\\big.bin")) == 0; },
       "dst/new"},
      {"shell copy of folder content",
       [&] { return fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"),
                                          W("dst\\new")) == 0; },
       "dst/new"},
      {"shell copy over an old file",
       [&] { return fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\big.bin"),
                                          W("dst\\old\\big.bin")) == 0; },
       "dst/old"},
      {"plain copy to a new file",
       [&] { return fs.CopyFile(W("src\\big.bin"), W("dst\\new\\big.bin"), true); }, "dst/new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit noCore = {0, 0};
      const struct rlimit limit = {1 << 20, 1 << 20};
      setrlimit(RLIMIT_CORE, &noCore);
      signal(SIGXFSZ, SIG_DFL);
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(c.copy() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    std::vector<std::string> real;
    for (const auto& entry : fs::directory_iterator(dir.host(c.folder))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".~tavelin-", 0) == 0)
        fs::remove(entry.path());
      else
        real.push_back(name + " " + ReadWholeFile(entry.path().string()));
    }
    if (std::string(c.folder) == "dst/new")
      EXPECT_TRUE(real.empty()) << real.front().size();
    else
      EXPECT_EQ(real, std::vector<std::string>{"big.bin alt"});
  }
  // Without the limit the same copies complete.
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\big.bin"),
                                  W("dst\\new\\big.bin")), 0);
  EXPECT_EQ(fs::file_size(dir.host("dst/new/big.bin")), 4u << 20);
  EXPECT_FALSE(fs.CopyFile(W("src\\big.bin"), W("dst\\new\\big.bin"), true));
  EXPECT_EQ(fs::file_size(dir.host("dst/new/big.bin")), 4u << 20);
  EXPECT_TRUE(fs.CopyFile(W("src\\big.bin"), W("dst\\old\\big.bin"), false));
  EXPECT_EQ(ReadWholeFile(dir.host("dst/old/big.bin")), ReadWholeFile(big));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.host("dst/new")), fs::directory_iterator()), 1);
}

TEST_F(FileSystemTest, CopyEndsOnLoopsIntoItselfAndSpecialFiles) {
  dir.Write("src/a.txt", "a");
  fs::create_directory_symlink(dir.host("src"), dir.host("src/loop"));
  ASSERT_EQ(mkfifo(dir.host("src/pipe").c_str(), 0600), 0);

  // Each of these finishes (no endless recursion, no blocked open) and
  // reports the entries it could not copy, after copying the rest.
  EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W("dst")), 0);
  EXPECT_EQ(ReadWholeFile(dir.host("dst/a.txt")), "a");
  EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W("src\\inner")), 0);
  EXPECT_EQ(ReadWholeFile(dir.host("src/inner/a.txt")), "a");
  EXPECT_FALSE(fs::exists(dir.host("src/inner/inner")));
}

TEST_F(FileSystemTest, DeletesNeverFollowLinks) {
  TempDir outside;
  outside.Write("keep/precious.txt", "p");
  const std::string outsideFile = outside.Write("file.txt", "f");
  dir.Write("tree/sub/a.txt", "a");
  fs::create_directory_symlink(outside.host("keep"), dir.host("tree/sub/dirlink"));
  fs::create_symlink(outsideFile, dir.host("tree/filelink"));
  fs::create_directory_symlink(outside.host("keep"), dir.host("toplink"));

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, W("tree"), ""), 0);
  EXPECT_FALSE(fs::exists(dir.host("tree")));
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFileFlags, W("toplink"), ""), 0);
  EXPECT_FALSE(fs::is_symlink(dir.host("toplink")));
  EXPECT_EQ(ReadWholeFile(outside.host("keep/precious.txt")), "p");
  EXPECT_EQ(ReadWholeFile(outsideFile), "f");
}

TEST_F(FileSystemTest, DeleteOfFilesFoldersAndContent) {
  dir.Write("f.txt", "x");
  dir.Write("content/a.txt", "a");
  dir.Write("content/.b", "b");
  dir.Write("content/sub/c.txt", "c");

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFileFlags, W("f.txt"), ""), 0);
  EXPECT_FALSE(fs::exists(dir.host("f.txt")));
  // A source that no longer exists is a failure.
  EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, kDeleteFileFlags, W("f.txt"), ""), 0);
  EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, kDeleteFileFlags, W("gone\\*.*"), ""), 0);

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, 0x615, W("content\\*.*"), ""), 0);
  EXPECT_TRUE(fs::is_directory(dir.host("content")));
  EXPECT_TRUE(fs::is_empty(dir.host("content")));
  // Emptying an empty folder has nothing left to fail on.
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, 0x615, W("content\\*.*"), ""), 0);

  // A drive root is never deleted.
  EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, "T:\\", ""), 0);
  EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, "T:\\sub\\..", ""), 0);
  EXPECT_TRUE(fs::is_directory(dir.host()));
}

// Another user may swap the checked cache folder for a link between the
// check and the work (in a base folder that everybody may write to): every
// operation below the folder's path still lands in the folder that was
// checked, never behind the link.
TEST_F(FileSystemTest, TheGuardedCacheFolderIsReachedThroughItsCheckedFolder) {
  dir.Write("base/Cache/alt.txt", "alt");
  dir.Write("base/Cache/sub/x.txt", "x");
  fs::permissions(dir.host("base/Cache"), fs::perms::owner_all);
  dir.Write("victim/alt.txt", "Zeugnis");
  dir.Write("victim/sub/x.txt", "Foto");
  dir.Write("src/neu.txt", "neu");
  ASSERT_EQ(platform::GuardCacheFolder(W("base\\Cache\\"), false), "");

  fs::rename(dir.host("base/Cache"), dir.host("base/moved"));
  fs::create_directory_symlink(dir.host("victim"), dir.host("base/Cache"));

  EXPECT_TRUE(fs.DeleteFile(W("base\\Cache\\alt.txt")));
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, W("base\\Cache\\sub"), ""), 0);
  EXPECT_TRUE(fs.AppendToFile(W("base\\Cache\\Cache_Protokoll.txt"), "Zeile\r\n"));
  const std::unique_ptr<platform::AppendFile> protocol =
      fs.OpenForAppend(W("base\\Cache\\Cache_Protokoll.txt"));
  ASSERT_NE(protocol, nullptr);
  EXPECT_TRUE(protocol->Append("Zeile\r\n"));
  EXPECT_TRUE(fs.MakeFolder(W("base\\Cache\\Ordner")));
  EXPECT_TRUE(fs.CopyFile(W("src\\neu.txt"), W("base\\Cache\\eins.txt"), false));
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\*.*"), W("base\\Cache")), 0);
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\neu.txt"), W("base\\Cache\\zwei.txt")), 0);
  std::vector<DirEntry> listed;
  EXPECT_TRUE(fs.List(W("base\\Cache\\"), "*.*", listed));
  EXPECT_EQ(listed.size(), 5u);  // the protocol, Ordner, eins, neu and zwei
  EXPECT_EQ(Names(W("base\\moved\\"), "*.*"),
            (std::vector<std::string>{"Cache_Protokoll.txt", "Ordner\\", "eins.txt", "neu.txt",
                                      "zwei.txt"}));

  EXPECT_EQ(ReadWholeFile(dir.host("base/moved/Cache_Protokoll.txt")), "Zeile\r\nZeile\r\n");
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, 0x615, W("base\\Cache\\*.*"), ""), 0);
  EXPECT_TRUE(fs::is_empty(dir.host("base/moved")));
  EXPECT_EQ(Names(W("victim\\"), "*.*"), (std::vector<std::string>{"alt.txt", "sub\\"}));
  EXPECT_EQ(ReadWholeFile(dir.host("victim/alt.txt")), "Zeugnis");
  EXPECT_EQ(ReadWholeFile(dir.host("victim/sub/x.txt")), "Foto");
}

// A folder inside the guarded cache folder that has been replaced by a link
// is never gone through: nothing below it is deleted, copied, appended to
// or made, and the folder it leads to stays as it was.
TEST_F(FileSystemTest, AFolderInsideTheGuardedFolderReplacedByALinkIsNeverFollowed) {
  dir.Write("Cache/sub/alt.txt", "alt");
  fs::permissions(dir.host("Cache"), fs::perms::owner_all);
  dir.Write("victim/alt.txt", "Zeugnis");
  dir.Write("victim/tief/x.txt", "Foto");
  dir.Write("src/neu.txt", "neu");
  dir.Write("src/Ordner/innen.txt", "innen");
  ASSERT_EQ(platform::GuardCacheFolder(W("Cache\\"), false), "");
  fs::rename(dir.host("Cache/sub"), dir.host("weg"));
  fs::create_directory_symlink(dir.host("victim"), dir.host("Cache/sub"));

  EXPECT_FALSE(fs.DeleteFile(W("Cache\\sub\\alt.txt")));
  const struct {
    unsigned operation, flags;
    const char* source;
    const char* target;
  } operations[] = {
      {platform::kFoDelete, kDeleteFileFlags, "Cache\\sub\\alt.txt", ""},
      {platform::kFoDelete, kDeleteFolderFlags, "Cache\\sub\\tief", ""},
      {platform::kFoDelete, 0x615, "Cache\\sub\\*.*", ""},
      {platform::kFoDelete, 0x615, "Cache\\sub\\tief\\*.*", ""},
      {platform::kFoCopy, kCopyFlags, "src\\*.*", "Cache\\sub"},
      {platform::kFoCopy, kCopyFlags, "src\\neu.txt", "Cache\\sub\\alt.txt"},
      {platform::kFoCopy, kCopyFlags, "src\\neu.txt", "Cache\\sub\\neu\\tiefer\\neu.txt"},
      {platform::kFoCopy, kCopyFlags, "src\\Ordner", "Cache\\sub\\tief\\Ordner"},
  };
  for (const auto& o : operations) {
    EXPECT_NE(fs.ShellFileOperation(o.operation, o.flags, W(o.source),
                                    *o.target ? W(o.target) : ""),
              0)
        << o.operation << " " << o.source;
  }
  EXPECT_FALSE(fs.CopyFile(W("src\\neu.txt"), W("Cache\\sub\\eins.txt"), false));
  EXPECT_FALSE(fs.AppendToFile(W("Cache\\sub\\alt.txt"), "Zeile\r\n"));
  EXPECT_FALSE(fs.AppendToFile(W("Cache\\sub\\Cache_Protokoll.txt"), "Zeile\r\n"));
  EXPECT_EQ(fs.OpenForAppend(W("Cache\\sub\\tief\\x.txt")), nullptr);
  EXPECT_FALSE(fs.MakeFolder(W("Cache\\sub\\Neu")));
  EXPECT_FALSE(fs.MakeFolder(W("Cache\\sub\\tief\\Neu")));

  EXPECT_EQ(Names(W("victim\\"), "*.*"), (std::vector<std::string>{"alt.txt", "tief\\"}));
  EXPECT_EQ(Names(W("victim\\tief\\"), "*.*"), (std::vector<std::string>{"x.txt"}));
  EXPECT_EQ(ReadWholeFile(dir.host("victim/alt.txt")), "Zeugnis");
  EXPECT_EQ(ReadWholeFile(dir.host("victim/tief/x.txt")), "Foto");
  // The link itself goes, as any link does.
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, W("Cache\\sub"), ""), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.host("Cache/sub"))));
  EXPECT_EQ(ReadWholeFile(dir.host("victim/tief/x.txt")), "Foto");
}

// A folder beside the guarded one whose name begins with its name is no
// part of it: its paths are neither walked from the guarded folder nor
// held to its rules.
TEST_F(FileSystemTest, AFolderWhoseNameBeginsWithTheGuardedFoldersNameIsNoPartOfIt) {
  dir.Write("Tavelin Zelvat Cache/x/drinnen.txt", "drinnen");
  fs::permissions(dir.host("Tavelin Zelvat Cache"), fs::perms::owner_all);
  dir.Write("Tavelin Zelvat Cache2/x/daneben.txt", "daneben");
  dir.Write("src/neu.txt", "neu");
  ASSERT_EQ(platform::GuardCacheFolder(W("Tavelin Zelvat Cache\\"), false), "");
  // Beside the folder, a link is followed as anywhere else.
  fs::create_directory_symlink(dir.host("Tavelin Zelvat Cache2/x"),
                               dir.host("Tavelin Zelvat Cache2/y"));
  const std::string sibling = W("Tavelin Zelvat Cache2\\x\\");

  EXPECT_EQ(Names(sibling, "*.*"), (std::vector<std::string>{"daneben.txt"}));
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("src\\neu.txt"),
                                  sibling + "neu.txt"),
            0);
  EXPECT_TRUE(fs.CopyFile(W("src\\neu.txt"), W("Tavelin Zelvat Cache2\\y\\eins.txt"), false));
  EXPECT_TRUE(fs.AppendToFile(sibling + "Cache_Protokoll.txt", "Zeile\r\n"));
  EXPECT_TRUE(fs.MakeFolder(sibling + "Neu"));
  EXPECT_TRUE(fs.DeleteFile(sibling + "daneben.txt"));
  EXPECT_EQ(Names(sibling, "*.*"),
            (std::vector<std::string>{"Cache_Protokoll.txt", "Neu\\", "eins.txt", "neu.txt"}));
  EXPECT_EQ(Names(W("Tavelin Zelvat Cache\\x\\"), "*.*"),
            (std::vector<std::string>{"drinnen.txt"}));
}

// Only root opens every folder: for any other user a private folder of
// somebody else cannot be opened at all, and is refused for whose it is.
TEST_F(FileSystemTest, AnotherUsersPrivateCacheFolderIsRefusedForWhoseItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  fs::permissions(dir.host(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string cache = dir.MakeDir("base/Cache");
  fs::permissions(cache, fs::perms::owner_all);
  ASSERT_EQ(chown(cache.c_str(), 4343, 4343), 0);
  const std::string folder = W("base\\Cache\\");

  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    if (setresgid(4242, 4242, 4242) != 0 || setresuid(4242, 4242, 4242) != 0) _exit(2);
    const std::string refusal = platform::GuardCacheFolder(folder, false);
    _exit(write(report[1], refusal.data(), refusal.size()) ==
                  static_cast<ssize_t>(refusal.size())
              ? 0
              : 3);
  }
  close(report[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(said, "'" + cache + "' belongs to another user (uid 4343)");
}

// Copies into a folder of the guarded cache folder reuse the folder they
// walked to; after a delete, a rename or another program's new folder
// under the same name, a copy lands in the folder that has the name now.
TEST_F(FileSystemTest, CopiesIntoTheGuardedFolderFollowTheFolderThatHasTheName) {
  dir.Write("src/a.txt", "a");
  dir.Write("src/b.txt", "b");
  dir.MakeDir("Cache/sub");
  fs::permissions(dir.host("Cache"), fs::perms::owner_all);
  ASSERT_EQ(platform::GuardCacheFolder(W("Cache\\"), false), "");
  const auto copy = [&](const char* name) {
    return fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W(std::string("src\\") + name),
                                 W(std::string("Cache\\sub\\") + name));
  };

  ASSERT_EQ(copy("a.txt"), 0);
  ASSERT_EQ(fs.ShellFileOperation(platform::kFoRename, 0x14, W("Cache\\sub"), W("Cache\\alt")), 0);
  ASSERT_TRUE(fs.MakeFolder(W("Cache\\sub")));
  EXPECT_EQ(copy("b.txt"), 0);
  EXPECT_EQ(Names(W("Cache\\sub\\"), "*.*"), (std::vector<std::string>{"b.txt"}));

  ASSERT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, W("Cache\\sub"), ""), 0);
  ASSERT_TRUE(fs.MakeFolder(W("Cache\\sub")));
  EXPECT_EQ(copy("a.txt"), 0);
  EXPECT_EQ(Names(W("Cache\\sub\\"), "*.*"), (std::vector<std::string>{"a.txt"}));

  fs::remove_all(dir.host("Cache/sub"));
  fs::create_directory(dir.host("Cache/sub"));
  EXPECT_EQ(copy("b.txt"), 0);
  EXPECT_EQ(Names(W("Cache\\sub\\"), "*.*"), (std::vector<std::string>{"b.txt"}));
}

// A program that runs from a file keeps its file, as Windows keeps a
// running program's file: a delete of the file or of its folder fails, and
// the rest of a folder's content still goes.
TEST_F(FileSystemTest, ARunningProgramsFileIsNotDeleted) {
  const std::string program = dir.host("cache/Tavelin_Zelvat.exe");
  dir.Write("cache/Daten.txt", "d");
  fs::copy_file("/bin/sleep", program);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Waits until the child runs the copy, not the test program any more.
  const std::string exe = "/proc/" + std::to_string(child) + "/exe";
  for (int i = 0; i < 500 && fs::read_symlink(exe) != program; ++i) usleep(10000);
  ASSERT_EQ(fs::read_symlink(exe), program);

  EXPECT_FALSE(fs.DeleteFile(W("cache\\Tavelin_Zelvat.exe")));
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFileFlags, W("cache\\Tavelin_Zelvat.exe"), ""), 32);
  EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, 0x615, W("cache\\*.*"), ""), 0);
  EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, W("cache"), ""), 0);
  EXPECT_TRUE(fs::exists(program));
  EXPECT_FALSE(fs::exists(dir.host("cache/Daten.txt")));

  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Once it has ended, the file goes like any other.
  EXPECT_TRUE(fs.DeleteFile(W("cache\\Tavelin_Zelvat.exe")));
}

TEST_F(FileSystemTest, RenameAndMove) {
  dir.Write("Zelvat/Tavelin_Zelvat.exe", "z");
  dir.MakeDir("taken");
  dir.Write("m.txt", "m");

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoRename, 0x14, W("Zelvat"), W("Zelvat (deaktiviert)")), 0);
  EXPECT_EQ(ReadWholeFile(dir.host("Zelvat (deaktiviert)/Tavelin_Zelvat.exe")), "z");
  EXPECT_NE(fs.ShellFileOperation(platform::kFoRename, 0x14, W("Zelvat (deaktiviert)"), W("taken")), 0);
  EXPECT_NE(fs.ShellFileOperation(platform::kFoRename, 0x14, W("Zelvat"), W("other")), 0);
  EXPECT_TRUE(fs::exists(dir.host("Zelvat (deaktiviert)")));

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoMove, 0x614, W("m.txt"), W("taken")), 0);
  EXPECT_EQ(ReadWholeFile(dir.host("taken/m.txt")), "m");
  EXPECT_FALSE(fs::exists(dir.host("m.txt")));
  EXPECT_NE(fs.ShellFileOperation(99, 0, W("taken"), W("x")), 0);
}

TEST_F(FileSystemTest, CopyFileDeleteFileAndAppend) {
  Stamp(dir.Write("a.txt", "alpha"), 1600000000, 0, 0750);
  dir.Write("b.txt", "beta");
  dir.MakeDir("folder");

  EXPECT_FALSE(fs.CopyFile(W("a.txt"), W("b.txt"), true));
  EXPECT_EQ(ReadWholeFile(dir.host("b.txt")), "beta");
  EXPECT_TRUE(fs.CopyFile(W("a.txt"), W("b.txt"), false));
  EXPECT_EQ(ReadWholeFile(dir.host("b.txt")), "alpha");
  EXPECT_EQ(StatOf(dir.host("b.txt")).st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(StatOf(dir.host("b.txt")).st_mode & 0777, 0750u);
  EXPECT_FALSE(fs.CopyFile(W("folder"), W("c.txt"), false));
  EXPECT_FALSE(fs.CopyFile(W("a.txt"), W("folder"), false));
  EXPECT_FALSE(fs.CopyFile(W("a.txt"), W("missing\\c.txt"), false));

  EXPECT_TRUE(fs.DeleteFile(W("b.txt")));
  EXPECT_FALSE(fs.DeleteFile(W("b.txt")));
  EXPECT_FALSE(fs.DeleteFile(W("folder")));

  EXPECT_TRUE(fs.AppendToFile(W("log.txt"), "one\r\n"));
  EXPECT_TRUE(fs.AppendToFile(W("log.txt"), "two\r\n"));
  EXPECT_EQ(ReadWholeFile(dir.host("log.txt")), "one\r\ntwo\r\n");
  EXPECT_FALSE(fs.AppendToFile(W("folder"), "x"));
  EXPECT_FALSE(fs.AppendToFile(W("missing\\log.txt"), "x"));
  ASSERT_EQ(mkfifo(dir.host("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(fs.AppendToFile(W("pipe"), "x"));  // returns instead of waiting for a reader
  // A file kept open appends at the end, also after others appended.
  std::unique_ptr<platform::AppendFile> log = fs.OpenForAppend(W("log.txt"));
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->Append("three\r\n"));
  EXPECT_TRUE(fs.AppendToFile(W("log.txt"), "four\r\n"));
  EXPECT_TRUE(log->Append("five\r\n"));
  EXPECT_EQ(ReadWholeFile(dir.host("log.txt")), "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\n");
  EXPECT_NE(fs.OpenForAppend(W("new.txt")), nullptr);
  EXPECT_TRUE(fs::is_regular_file(dir.host("new.txt")));
  for (const char* refused : {"folder", "missing\\log.txt", "pipe"})
    EXPECT_EQ(fs.OpenForAppend(W(refused)), nullptr) << refused;

  EXPECT_TRUE(fs.MakeFolder(W("new")));
  EXPECT_FALSE(fs.MakeFolder(W("new")));
  EXPECT_FALSE(fs.MakeFolder(W("x\\y")));

  EXPECT_EQ(platform::ReadFileHead(W("a.txt"), 3), "alp");
  EXPECT_EQ(platform::ReadFileHead(W("a.txt"), 100), "alpha");
  EXPECT_EQ(platform::ReadFileHead(W("folder"), 10), std::nullopt);
  EXPECT_EQ(platform::ReadFileHead(W("missing"), 10), std::nullopt);
  EXPECT_EQ(platform::ReadFileHead(W("pipe"), 10), std::nullopt);

  // A whole file up to a cap: one byte over it is refused, not cut.
  EXPECT_EQ(platform::ReadWholeFile(W("a.txt"), 5), "alpha");
  EXPECT_EQ(platform::ReadWholeFile(W("a.txt"), 4), std::nullopt);
  dir.Write("empty.txt", "");
  EXPECT_EQ(platform::ReadWholeFile(W("empty.txt"), 0), "");
  EXPECT_EQ(platform::ReadWholeFile(W("folder"), 10), std::nullopt);
  EXPECT_EQ(platform::ReadWholeFile(W("missing"), 10), std::nullopt);
  EXPECT_EQ(platform::ReadWholeFile(W("pipe"), 10), std::nullopt);
}

TEST_F(FileSystemTest, OverlongPathsFailCleanly) {
  const std::string longName(NAME_MAX + 10, 'n');
  std::string longPath = W("");
  while (longPath.size() <= PATH_MAX) longPath += std::string(200, 'p') + "\\";
  dir.Write("a.txt", "a");

  for (const std::string& path : {W(longName), longPath + "f.txt"}) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(fs.Attributes(path), std::nullopt);
    EXPECT_FALSE(fs.MakeFolder(path));
    EXPECT_FALSE(fs.List(path, "*.*", entries));
    EXPECT_EQ(fs.FindFirst(path), std::nullopt);
    EXPECT_NE(fs.ShellFileOperation(platform::kFoDelete, kDeleteFileFlags, path, ""), 0);
    EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("a.txt"), path), 0);
    EXPECT_NE(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, path + "\\*.*", W("t")), 0);
    EXPECT_FALSE(fs.CopyFile(W("a.txt"), path, false));
    EXPECT_FALSE(fs.AppendToFile(path, "x"));
    EXPECT_EQ(platform::ReadFileHead(path, 10), std::nullopt);
    EXPECT_EQ(platform::ReadWholeFile(path, 10), std::nullopt);
  }
}

// A tree deeper than PATH_MAX can be made by other programs; the walks go
// through folder descriptors and handle it.
TEST_F(FileSystemTest, TreeDeeperThanPathMaxIsCopiedAndDeleted) {
  const std::string level(200, 'd');
  int fd = open(dir.MakeDir("deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
    const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
  }
  const int file = openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);

  EXPECT_EQ(fs.ShellFileOperation(platform::kFoCopy, kCopyFlags, W("deep\\*.*"), W("copy")), 0);
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, W("copy"), ""), 0);
  EXPECT_EQ(fs.ShellFileOperation(platform::kFoDelete, kDeleteFolderFlags, W("deep"), ""), 0);
  EXPECT_TRUE(fs::is_empty(dir.host()));
}

// The offset that local time has now: file times are shown with it, whatever
// the offset at their date was.
long CurrentOffset() {
  const time_t now = time(nullptr);
  struct tm tm;
  return localtime_r(&now, &tm) ? tm.tm_gmtoff : 0;
}

TEST(ToLocalDosDateTime, PacksLocalTimeAndRejectsOutOfRange) {
  const time_t t = 1719837296;  // mid 2024
  const time_t shown = t + CurrentOffset();
  struct tm tm;
  ASSERT_TRUE(gmtime_r(&shown, &tm));
  const uint32_t packed = platform::ToLocalDosDateTime(int64_t{t} * 1000000000 + 999999999);
  EXPECT_EQ(packed >> 25, static_cast<uint32_t>(tm.tm_year + 1900 - 1980));
  EXPECT_EQ((packed >> 21) & 0xF, static_cast<uint32_t>(tm.tm_mon + 1));
  EXPECT_EQ((packed >> 16) & 0x1F, static_cast<uint32_t>(tm.tm_mday));
  EXPECT_EQ((packed >> 11) & 0x1F, static_cast<uint32_t>(tm.tm_hour));
  EXPECT_EQ((packed >> 5) & 0x3F, static_cast<uint32_t>(tm.tm_min));
  EXPECT_EQ(packed & 0x1F, static_cast<uint32_t>(tm.tm_sec / 2));
  EXPECT_EQ(platform::ToLocalDosDateTime(0), 0u);                           // 1970
  EXPECT_EQ(platform::ToLocalDosDateTime(-1), 0u);
  EXPECT_EQ(platform::ToLocalDosDateTime(INT64_C(5000000000) * 1000000000), 0u);  // 2128
}

// Two stamps one hour apart in the night summer time ends (Europe/Berlin:
// 00:30 and 01:30 UTC on 26 Oct 2025 both read 02:30 by that night's
// clock) differ by one hour all year; equal UTC times stay equal.
TEST(ToLocalDosDateTime, StampsAcrossTheClockChangeKeepTheirDistance) {
  const int64_t early = INT64_C(1761438600) * 1000000000;  // 2025-10-26 00:30 UTC
  const int64_t late = early + INT64_C(3600) * 1000000000;
  const uint32_t a = platform::ToLocalDosDateTime(early);
  const uint32_t b = platform::ToLocalDosDateTime(late);
  EXPECT_EQ(a >> 16, b >> 16);  // the same day
  EXPECT_EQ(((b >> 11) & 0x1F) - ((a >> 11) & 0x1F), 1u);
  EXPECT_EQ(a & 0x7FF, b & 0x7FF);  // minutes and seconds
  // Summer and winter stamps keep their UTC distance of half a year too.
  const int64_t summer = INT64_C(1751371200) * 1000000000;  // 2025-07-01 12:00 UTC
  const int64_t winter = INT64_C(1767268800) * 1000000000;  // 2026-01-01 12:00 UTC
  EXPECT_EQ((platform::ToLocalDosDateTime(summer) >> 11) & 0x1F,
            (platform::ToLocalDosDateTime(winter) >> 11) & 0x1F);
  EXPECT_EQ(platform::ToLocalDosDateTime(late), b);
}

// Packing with odd seconds and a fraction of a second, against fields
// worked out by hand. Noon UTC keeps the day whatever the local offset;
// minutes and seconds do not depend on a whole-hour offset.
TEST(ToLocalDosDateTime, HalvesOddSecondsRoundingDown) {
  const struct {
    int64_t unixSeconds;
    int64_t nanos;
    uint32_t year, month, day, minute, halfSeconds;
  } cases[] = {
      {1704717297, 0, 44, 1, 8, 34, 28},          // 2024-01-08 12:34:57 UTC
      {1704717297, 999999999, 44, 1, 8, 34, 28},  // 12:34:57.999999999
      {1719835199, 999999999, 44, 7, 1, 59, 29},  // 2024-07-01 11:59:59.999999999
      {1767268861, 500000000, 46, 1, 1, 1, 0},    // 2026-01-01 12:01:01.5
  };
  for (const auto& c : cases) {
    const uint32_t packed = platform::ToLocalDosDateTime(c.unixSeconds * 1000000000 + c.nanos);
    EXPECT_EQ(packed >> 25, c.year) << c.unixSeconds;
    EXPECT_EQ((packed >> 21) & 0xF, c.month) << c.unixSeconds;
    EXPECT_EQ((packed >> 16) & 0x1F, c.day) << c.unixSeconds;
    EXPECT_EQ((packed >> 5) & 0x3F, c.minute) << c.unixSeconds;
    EXPECT_EQ(packed & 0x1F, c.halfSeconds) << c.unixSeconds;
  }
}

TEST(FileSystemRegistry, InstallAndRestore) {
  platform::FileSystem& linuxFs = platform::Fs();
  platform::FileSystem other;
  EXPECT_EQ(platform::SetFileSystem(&other), &linuxFs);
  EXPECT_EQ(&platform::Fs(), &other);
  EXPECT_EQ(platform::SetFileSystem(nullptr), &other);
  EXPECT_EQ(&platform::Fs(), &linuxFs);
}

// How many descriptors of this process lead to the file `host`.
int DescriptorsOf(const std::string& host) {
  int count = 0;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(fd.path(), error) == host) ++count;
  }
  return count;
}

// Files that are only read are closed on a thread of their own, so that a
// reader on a share does not wait for the close: still, none of their
// descriptors stays open.
TEST_F(FileSystemTest, FilesOnlyReadAreClosedAfterwards) {
  dir.Write("read.txt", "some text");
  const std::string host = dir.host("read.txt");
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(platform::ReadWholeFile(W("read.txt"), 100));
    EXPECT_TRUE(platform::ReadStampedFileHead(W("read.txt"), 4));
    EXPECT_FALSE(platform::ReadVersionResource(W("read.txt")));  // no program
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (DescriptorsOf(host) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(DescriptorsOf(host), 0);
}

}  // namespace
