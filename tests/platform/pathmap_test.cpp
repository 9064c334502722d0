/*
 * Maps host paths to Windows paths with drive letters and back, and checks every stage from
 * reading the map to resolving relative paths. The map in effect comes from `TAVELIN_DRIVES` when
 * that holds text and otherwise from the drive map file; if the source yields no good entry, Z:
 * stands for the root folder. This state belongs to the whole process, so tests steer it with
 * `ScopedEnv` and `ScopedDriveMapFile` for the length of a scope. Tests that change the current
 * folder save it first and return to it by hand. The last test covers the program's own path and
 * arguments.
 */
#include "platform/pathmap.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/self.h"
#include "testing/TempDir.h"

namespace {

using platform::ResolveFullPath;
using platform::ToHostPath;
using platform::ToWindowsPath;
using testing_support::ScopedEnv;

// Gives the part of a Windows path after the drive when the letter stands for the root folder. It
// works on its own copy and does not fold doubled slashes, so it suits only paths without them.
std::string ReplaceSlashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Flattens the entries into pairs that googletest can compare and print. The order is kept, so a
// comparison also checks the order of the map.
std::vector<std::pair<char, std::string>> Entries(const std::vector<platform::DriveMapEntry>& map) {
  std::vector<std::pair<char, std::string>> result;
  for (const platform::DriveMapEntry& entry : map) result.emplace_back(entry.letter, entry.hostPath);
  return result;
}

// Reduces each problem to its full text, so one comparison covers the source, the place and the
// reason, as well as the order of the reports.
std::vector<std::string> ProblemTexts(const std::vector<platform::DriveMapProblem>& problems) {
  std::vector<std::string> result;
  for (const platform::DriveMapProblem& problem : problems) result.push_back(problem.Text());
  return result;
}

// Each entry of the variable is taken or named with its place and text; a
// letter given twice keeps its first folder; empty entries are no entries
// but keep their place in the count.
TEST(ParseDriveMap, TakesGoodEntriesAndNamesTheOthers) {
  // Blanks around an entry, a lower-case letter and surplus slashes are tidied: " c:=/home/anna/c/
  // " becomes C on /home/anna/c, and "//srv//" becomes /srv.
  const platform::DriveMapContent map = platform::ParseDriveMap(
      " c:=/home/anna/c/ ;bad;1:=/x;D:=relative;E:=;z:=//srv//;;S=/srv;S:=srv/schule;"
      "c:=/tmp;Y:=/ # Wurzel;X:=/a\\b;W:=/Klasse#3;");
  // W stays because its "#" follows no blank and so belongs to the folder name, unlike the one in
  // "Y:=/ # Wurzel".
  EXPECT_EQ(Entries(map.entries), (std::vector<std::pair<char, std::string>>{
                                      {'C', "/home/anna/c"}, {'Z', "/srv"}, {'W', "/Klasse#3"}}));
  // Entry 7 is the empty one between the two semicolons, so the numbers go from 5 to 8 without it:
  // entry 6 is good. Entry 9 is not called a duplicate of entry 8, since a refused entry does not
  // take its letter.
  EXPECT_EQ(ProblemTexts(map.problems),
            (std::vector<std::string>{
                "TAVELIN_DRIVES entry 2 \"bad\": not an entry LETTER:=HOSTPATH",
                "TAVELIN_DRIVES entry 3 \"1:=/x\": not an entry LETTER:=HOSTPATH",
                "TAVELIN_DRIVES entry 4 \"D:=relative\": the folder after \"=\" is no absolute path",
                "TAVELIN_DRIVES entry 5 \"E:=\": the folder after \"=\" is no absolute path",
                "TAVELIN_DRIVES entry 8 \"S=/srv\": not an entry LETTER:=HOSTPATH",
                "TAVELIN_DRIVES entry 9 \"S:=srv/schule\": the folder after \"=\" is no absolute path",
                "TAVELIN_DRIVES entry 10 \"c:=/tmp\": drive C: is given in entry 1 already",
                "TAVELIN_DRIVES entry 11 \"Y:=/ # Wurzel\": a comment after the entry; comments "
                "take a line of their own",
                "TAVELIN_DRIVES entry 12 \"X:=/a\\b\": the folder has a \"\\\" in a name, so it "
                "has no Windows form",
            }));
  for (const platform::DriveMapProblem& problem : map.problems)
    EXPECT_STREQ(problem.Kind(), "entry");
}

// With no good entry the map in effect is the default; the variable's
// entries are the map's problems while the variable gives the map.
TEST(ParseDriveMap, NothingValidGivesDefault) {
  for (const char* text : {";;", "garbage", "Q:=nope", "Z:=/ #"}) {
    ScopedEnv env("TAVELIN_DRIVES", text);
    EXPECT_EQ(Entries(platform::CurrentDriveMap()),
              (std::vector<std::pair<char, std::string>>{{'Z', "/"}}))
        << text;
    // Only separators make no problem; each other text makes one. For "Z:=/ #" this count is the
    // only sign that the entry was refused, because the default map looks just like it.
    EXPECT_EQ(platform::DriveMapProblems().size(), std::string(text) == ";;" ? 0u : 1u) << text;
  }
}

// Points the drive map at a file of the test for the lifetime of the object.
class ScopedDriveMapFile {
 public:
  // Setting the file returns the one used before, which is kept for the destructor.
  explicit ScopedDriveMapFile(const std::string& hostPath)
      : old_(platform::SetDriveMapFileForTesting(hostPath)) {}
  ~ScopedDriveMapFile() { platform::SetDriveMapFileForTesting(old_); }

 private:
  // The file in effect before this object; nested objects therefore unwind in the right order.
  std::string old_;
};

// Comments, blank lines and line ends from Windows are no problems; every
// other line either is an entry or is reported with its number.
TEST(DriveMapFile, ReadsOneEntryALineAndReportsTheOthers) {
  testing_support::TempDir dir;
  const std::string file = dir.Write("drives",
                                     "# Laufwerke der Schule\n"    // 1
                                     "\n"                          // 2
                                     "S:=/srv/schule\r\n"           // 3
                                     "   # eingerueckt\n"          // 4
                                     "l:=/var/lib/cache/\n"        // 5
                                     "s:=/srv/schule2\n"           // 6: the first one counts
                                     "Q:/srv\n"                    // 7
                                     "R:=relativ\n"                // 8
                                     "T:=/a\\b\n"                  // 9
                                     "C:=/home;Z:=/\n"             // 10
                                     "\t \r\n"                      // 11
                                     "1:=/x\n"                     // 12
                                     "Z:=/ # Wurzel\n"             // 13
                                     "Z:=/\t# Wurzel\n"            // 14
                                     "Z:=/");                      // 15
  // An absent file gives no value at all, while a file that is there gives content, possibly with
  // problems only.
  const std::optional<platform::DriveMapContent> content = platform::ReadDriveMapFile(file);
  ASSERT_TRUE(content);
  EXPECT_EQ(Entries(content->entries),
            (std::vector<std::pair<char, std::string>>{
                {'S', "/srv/schule"}, {'L', "/var/lib/cache"}, {'Z', "/"}}));
  const std::string comment = "a comment after the entry; comments take a line of their own";
  EXPECT_EQ(ProblemTexts(content->problems),
            (std::vector<std::string>{
                file + ":6: drive S: is given in line 3 already",
                file + ":7: not an entry LETTER:=HOSTPATH",
                file + ":8: the folder after \"=\" is no absolute path",
                file + ":9: the folder has a \"\\\" in a name, so it has no Windows form",
                file + ":10: one entry a line: \";\" separates entries only in TAVELIN_DRIVES",
                file + ":12: not an entry LETTER:=HOSTPATH",
                file + ":13: " + comment,
                file + ":14: " + comment,
            }));
  EXPECT_STREQ(content->problems[0].Kind(), "line");

  // A missing file and a missing folder on the way to it are treated alike: no content, and so no
  // problem to report.
  EXPECT_EQ(platform::ReadDriveMapFile(dir.host("missing")), std::nullopt);
  EXPECT_EQ(platform::ReadDriveMapFile(dir.host("missing/drives")), std::nullopt);
  // 70000 bytes exceed the 65536 allowed. The text is one long comment, which would be fine in
  // itself, so only the size can cause the problem.
  const std::optional<platform::DriveMapContent> large =
      platform::ReadDriveMapFile(dir.Write("large", std::string(70000, '#')));
  ASSERT_TRUE(large);
  EXPECT_EQ(ProblemTexts(large->problems),
            std::vector<std::string>{dir.host("large") + ": cannot be read: larger than 64 KiB"});
}

// A file that is there but is no regular file is refused as a whole, and
// reading it never waits: a named pipe without a writer would block an
// ordinary open for ever. Should the read block all the same, the test
// opens the pipe's other end so that the read ends, and fails.
TEST(DriveMapFile, NoRegularFileIsRefusedWithoutWaiting) {
  testing_support::TempDir dir;
  dir.MakeDir("folder");
  ASSERT_EQ(mkfifo(dir.host("pipe").c_str(), 0600), 0);
  for (const std::string& path : {dir.host("folder"), dir.host("pipe")}) {
    // The read runs on a thread of its own so that the test can give up waiting. Capturing `path`
    // by reference holds because a future from `std::async` waits for its thread before it is
    // destroyed.
    std::future<std::optional<platform::DriveMapContent>> read =
        std::async(std::launch::async, [&] { return platform::ReadDriveMapFile(path); });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      read.wait();
      if (writer >= 0) close(writer);
      ADD_FAILURE() << path << ": the read waited on the named pipe";
      continue;
    }
    const std::optional<platform::DriveMapContent> content = read.get();
    // Refusal differs from absence: the result has a value, with no entries and one problem that
    // names the file without a line number.
    ASSERT_TRUE(content) << path;
    EXPECT_TRUE(content->entries.empty()) << path;
    EXPECT_EQ(ProblemTexts(content->problems),
              std::vector<std::string>{path + ": cannot be read: not a regular file"});
    EXPECT_STREQ(content->problems[0].Kind(), "file");
  }
}

// The variable wins when it is set and not empty; otherwise the file gives
// the map. The problems are those of whichever gives the map.
TEST(DriveMapFile, TheVariableWinsOverTheFile) {
  testing_support::TempDir dir;
  const std::string server = dir.MakeDir("server");
  // The bad line sits between two good ones, so the checks below also show that reading goes on
  // after it.
  const std::string file = dir.Write("drives", "S:=" + server + "\nbad line\nZ:=/\n");
  ScopedDriveMapFile drives(file);
  // Only the folder `server` is made; mapping a path does not need the file at its end to exist.
  const std::string serverFile = server + "/Tavelin/Tavelin Zelvat";
  {
    ScopedEnv env("TAVELIN_DRIVES", nullptr);
    EXPECT_EQ(ToWindowsPath(serverFile), "S:\\Tavelin\\Tavelin Zelvat");
    EXPECT_EQ(ToHostPath("S:\\Tavelin"), server + "/Tavelin");
    EXPECT_EQ(ProblemTexts(platform::DriveMapProblems()),
              std::vector<std::string>{file + ":2: not an entry LETTER:=HOSTPATH"});
  }
  {
    // An empty variable counts as not set, so the file still gives the map.
    ScopedEnv env("TAVELIN_DRIVES", "");
    EXPECT_EQ(ToWindowsPath(serverFile), "S:\\Tavelin\\Tavelin Zelvat");
  }
  {
    // The variable replaces the file as a whole: S: is gone, and the bad line of the file is no
    // longer reported.
    ScopedEnv env("TAVELIN_DRIVES", "Z:=/");
    EXPECT_EQ(ToWindowsPath(serverFile), "Z:" + ReplaceSlashes(serverFile));
    EXPECT_EQ(ToHostPath("S:\\Tavelin"), std::nullopt);
    EXPECT_TRUE(platform::DriveMapProblems().empty());
  }
  {
    // The first Z: stays in force, so /srv/x keeps its folder name instead of becoming Z:\x.
    ScopedEnv env("TAVELIN_DRIVES", "Z:=/;Z:=/srv");
    EXPECT_EQ(ToWindowsPath("/srv/x"), "Z:\\srv\\x");
    EXPECT_EQ(ProblemTexts(platform::DriveMapProblems()),
              std::vector<std::string>{
                  "TAVELIN_DRIVES entry 2 \"Z:=/srv\": drive Z: is given in entry 1 already"});
  }
  // Back to the file when the variable goes.
  ScopedEnv env("TAVELIN_DRIVES", nullptr);
  EXPECT_EQ(ToHostPath("S:\\Tavelin"), server + "/Tavelin");
}

TEST(DriveMapFile, WithoutAnEntryTheDefaultMapHolds) {
  testing_support::TempDir dir;
  ScopedEnv env("TAVELIN_DRIVES", nullptr);
  // An empty file, one with comments only and one whose single line is refused all lead to the
  // same default.
  for (const std::string& text : {std::string(), std::string("# nur Kommentar\n\n"),
                                  std::string("S=/srv\n")}) {
    // Made anew in each round, so the earlier file is back before the next text is written and
    // used.
    ScopedDriveMapFile drives(dir.Write("drives", text));
    EXPECT_EQ(Entries(platform::CurrentDriveMap()),
              (std::vector<std::pair<char, std::string>>{{'Z', "/"}}))
        << text;
  }
  ScopedDriveMapFile missing(dir.host("missing"));
  EXPECT_EQ(ToWindowsPath("/srv/schule"), "Z:\\srv\\schule");
  // Having no file is an ordinary state, not a fault to show to the user.
  EXPECT_TRUE(platform::DriveMapProblems().empty());
}

TEST(DriveMap, DefaultMapsEverythingToZ) {
  ScopedEnv env("TAVELIN_DRIVES", nullptr);
  // A separator at the end survives the mapping.
  EXPECT_EQ(ToWindowsPath("/srv/schule/"), "Z:\\srv\\schule\\");
  EXPECT_EQ(ToWindowsPath("/"), "Z:\\");
  EXPECT_EQ(ToHostPath("Z:\\srv\\schule\\a.txt"), "/srv/schule/a.txt");
  // Windows paths may use a small letter and forward slashes.
  EXPECT_EQ(ToHostPath("z:/srv"), "/srv");
  // A letter that the map lacks gives no host path; it does not fall back to another drive.
  EXPECT_EQ(ToHostPath("C:\\srv"), std::nullopt);
}

// Two letters, one nested inside the other: the longest host prefix wins,
// and a prefix only counts at a folder boundary.
TEST(DriveMap, TwoLettersBothWays) {
  // /home/anna/cc begins with the same characters as the folder of C:, yet must go to Z:, since
  // the match ends in the middle of a name.
  ScopedEnv env("TAVELIN_DRIVES", "C:=/home/anna/c;Z:=/");
  struct Case {
    const char* host;
    const char* windows;
  } cases[] = {
      {"/home/anna/c", "C:\\"},
      {"/home/anna/c/", "C:\\"},
      {"/home/anna/c/Programme/Tavelin.exe", "C:\\Programme\\Tavelin.exe"},
      {"/home/anna/c/Ordner/", "C:\\Ordner\\"},
      {"/home/anna/cc/x", "Z:\\home\\anna\\cc\\x"},
      {"/home/anna", "Z:\\home\\anna"},
      {"/tmp//a", "Z:\\tmp\\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToWindowsPath(c.host), c.windows) << c.host;
    // The way back may lose doubled or final slashes: "/tmp//a" returns as "/tmp/a". The next line
    // therefore compares the Windows forms, not the host texts.
    const std::string back = *ToHostPath(c.windows);
    EXPECT_EQ(ToWindowsPath(back), ToWindowsPath(c.host)) << c.windows;
  }
  EXPECT_EQ(ToHostPath("c:\\Programme\\A.exe"), "/home/anna/c/Programme/A.exe");
  // The ".." parts stop at the root of the drive before the folder is put in front, so the path
  // cannot climb out of /home/anna/c.
  EXPECT_EQ(ToHostPath("C:\\..\\..\\etc"), "/home/anna/c/etc");
  // A host path must be absolute; anything else gives the empty text that stands for "no Windows
  // form".
  EXPECT_EQ(ToWindowsPath("relative/path"), "");
  EXPECT_EQ(ToWindowsPath(""), "");
}

// The longest prefix wins whatever the order of the map: here every shorter
// prefix is listed before the longer ones inside it.
TEST(DriveMap, ShorterPrefixListedFirst) {
  // Taking the first match would send everything to Z:. /home/anna/c/Programme matches all three
  // folders and must go to the longest, C:.
  ScopedEnv env("TAVELIN_DRIVES", "Z:=/;D:=/home/anna;C:=/home/anna/c");
  EXPECT_EQ(ToWindowsPath("/home/anna/c/Programme/A.exe"), "C:\\Programme\\A.exe");
  EXPECT_EQ(ToWindowsPath("/home/anna/c"), "C:\\");
  EXPECT_EQ(ToWindowsPath("/home/anna/Dokumente"), "D:\\Dokumente");
  EXPECT_EQ(ToWindowsPath("/home/annabell"), "Z:\\home\\annabell");
  EXPECT_EQ(ToWindowsPath("/srv"), "Z:\\srv");
}

TEST(DriveMap, UnmappedHostPathHasNoWindowsForm) {
  // A map that has a good entry is used as it stands: the default Z: is not added to it, so
  // folders outside C: cannot be named.
  ScopedEnv env("TAVELIN_DRIVES", "C:=/home/anna/c");
  EXPECT_EQ(ToWindowsPath("/etc/passwd"), "");
  EXPECT_EQ(ToHostPath("Z:\\etc"), std::nullopt);
}

TEST(DriveMap, UncAndOddPathsNeverMap) {
  // Z: covers the whole host tree here, so each refusal below comes from the form of the path and
  // not from a gap in the map.
  ScopedEnv env("TAVELIN_DRIVES", "C:=/home/anna/c;Z:=/");
  // The length 6 keeps the zero byte inside the last string. A system call would stop reading at
  // that byte and see a different, shorter path.
  for (const std::string& path : std::vector<std::string>{"\\\\server\\share\\x.txt", "//server/share", "\\\\?\\C:\\x", "\\\\",
                           "", std::string("Z:\\a\0b", 6)})
    EXPECT_EQ(ToHostPath(path), std::nullopt) << path;
}

// A backslash in a host name would read as a separator in the Windows
// form: such paths have none, wherever they come from.
TEST(DriveMap, HostNamesWithABackslashHaveNoWindowsForm) {
  ScopedEnv env("TAVELIN_DRIVES", "C:=/home/anna/c;Z:=/");
  // "/parent/src\.." shows the danger: as a Windows path it would read as the folder above `src`,
  // though on the host it is one odd name.
  for (const char* host : {"/home/anna/c/a\\b", "/parent/src\\..", "/x\\/y", "/\\",
                           "/home/anna/c/a\\b/Tavelin Zelvat"})
    EXPECT_EQ(ToWindowsPath(host), "") << host;
  // A map entry on such a folder could never be given back; it is left out.
  const platform::DriveMapContent map = platform::ParseDriveMap("C:=/a\\b;D:=/d");
  EXPECT_EQ(Entries(map.entries), (std::vector<std::pair<char, std::string>>{{'D', "/d"}}));
  EXPECT_EQ(map.problems.size(), 1u);

  // The current folder in such a folder has no Windows form either, and
  // relative paths then lead nowhere.
  testing_support::TempDir dir;
  const std::string odd = dir.MakeDir("a\\b");
  // This folder is where a backslash wrongly read as a separator would lead, so such a mistake
  // would find something real instead of failing by chance.
  dir.MakeDir("a/b");
  // With a null buffer, glibc's `getcwd` allocates the text itself, and the caller has to free it.
  char* old = getcwd(nullptr, 0);
  // Plain `chdir` is needed, since `SetCurrentFolder` takes a Windows path and this folder has
  // none.
  ASSERT_EQ(chdir(odd.c_str()), 0);
  EXPECT_EQ(platform::GetCurrentFolder(), "");
  EXPECT_EQ(ToHostPath("datei.txt"), std::nullopt);
  // The current folder belongs to the whole process, so later tests would otherwise start in a
  // temporary folder.
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST(DriveMap, CurrentFolderGoesThroughTheMap) {
  testing_support::TempDir dir;
  const std::string hostDir = dir.MakeDir("sub folder");
  const std::string parent = dir.host();
  // Both letters cover the temporary folder; K: must win as the longer prefix.
  const std::string mapText = "K:=" + parent + ";Z:=/";
  ScopedEnv env("TAVELIN_DRIVES", mapText.c_str());
  char* old = getcwd(nullptr, 0);

  ASSERT_TRUE(platform::SetCurrentFolder("K:\\sub folder"));
  EXPECT_EQ(platform::GetCurrentFolder(), "K:\\sub folder");
  EXPECT_EQ(ToHostPath("file.txt"), hostDir + "/file.txt");
  EXPECT_EQ(platform::GetFullPath("..\\x"), "K:\\x");
  // A leading backslash starts at the root of the current drive and ignores the folder; the one at
  // the end is kept.
  EXPECT_EQ(platform::GetFullPath("\\y\\"), "K:\\y\\");

  ASSERT_TRUE(platform::SetCurrentFolder("K:\\"));
  EXPECT_EQ(platform::GetCurrentFolder(), "K:\\");
  // A refused change, whether the folder is missing or the path is a network one, must leave the
  // current folder as it was.
  EXPECT_FALSE(platform::SetCurrentFolder("K:\\missing"));
  EXPECT_FALSE(platform::SetCurrentFolder("\\\\server\\share"));
  EXPECT_EQ(platform::GetCurrentFolder(), "K:\\");

  ASSERT_EQ(chdir(old), 0);
  free(old);
}

// A letter on a folder reached through a symbolic link: the system reports
// the current folder and its own executable with the link resolved, and
// those paths keep the letter.
TEST(DriveMap, LetterOnAFolderBehindASymbolicLink) {
  testing_support::TempDir dir;
  const std::string real = dir.MakeDir("real/sub");
  ASSERT_EQ(symlink(dir.host("real").c_str(), dir.host("link").c_str()), 0);
  // No Z: is given, so a path that lost its letter would come out empty instead of hiding behind
  // another drive.
  const std::string mapText = "K:=" + dir.host("link");
  ScopedEnv env("TAVELIN_DRIVES", mapText.c_str());
  char* old = getcwd(nullptr, 0);

  EXPECT_EQ(ToWindowsPath(dir.host("link/sub")), "K:\\sub");
  // The real folder appears nowhere in the map text; it is matched because the link that K: points
  // to leads there.
  EXPECT_EQ(ToWindowsPath(real), "K:\\sub");
  ASSERT_TRUE(platform::SetCurrentFolder("K:\\sub"));
  // The system reports the folder below `real`, not below `link`, so this needs the match on the
  // resolved folder.
  EXPECT_EQ(platform::GetCurrentFolder(), "K:\\sub");
  EXPECT_EQ(platform::GetFullPath("x"), "K:\\sub\\x");

  ASSERT_EQ(chdir(old), 0);
  free(old);
}

// `current` is the folder that a text without a drive starts from; an empty `expected` means the
// text cannot be resolved.
struct ResolveCase {
  const char* text;
  const char* current;
  const char* expected;
};

class ResolveFullPathTable : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveFullPathTable, Resolves) {
  const ResolveCase& c = GetParam();
  EXPECT_EQ(ResolveFullPath(c.text, c.current), c.expected)
      << "text '" << c.text << "' current '" << c.current << "'";
}

// Parts are folded from left to right: in C:\a\.\b\..\c the dot is dropped and `b` is taken back,
// leaving C:\a\c. "C:rel" starts at the root of C:, not at a folder remembered for that drive. For
// a network path, server and share together form the root, so ".." cannot remove the share. A
// relative text needs an absolute current folder, otherwise the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveFullPathTable,
    testing::Values(
        ResolveCase{"", "C:\\x", ""},
        ResolveCase{"C:\\a\\b", "D:\\", "C:\\a\\b"},
        ResolveCase{"C:\\a\\b\\", "D:\\", "C:\\a\\b\\"},
        ResolveCase{"C:/a/b", "D:\\", "C:\\a\\b"},
        ResolveCase{"C:\\a\\.\\b\\..\\c", "D:\\", "C:\\a\\c"},
        ResolveCase{"C:\\a\\b\\..", "D:\\", "C:\\a"},
        ResolveCase{"C:\\..\\..\\a", "D:\\", "C:\\a"},
        ResolveCase{"C:\\a\\\\b", "D:\\", "C:\\a\\b"},
        ResolveCase{"C:", "D:\\x", "C:\\"},
        ResolveCase{"C:\\", "D:\\x", "C:\\"},
        ResolveCase{"C:rel\\f.txt", "D:\\x", "C:\\rel\\f.txt"},
        ResolveCase{"f.txt", "D:\\x\\y", "D:\\x\\y\\f.txt"},
        ResolveCase{"f.txt", "D:\\x\\y\\", "D:\\x\\y\\f.txt"},
        ResolveCase{"..\\f.txt", "D:\\x\\y", "D:\\x\\f.txt"},
        ResolveCase{"..\\..\\..\\f.txt", "D:\\x", "D:\\f.txt"},
        ResolveCase{".", "D:\\x\\y", "D:\\x\\y"},
        ResolveCase{"sub\\", "D:\\x", "D:\\x\\sub\\"},
        ResolveCase{"\\root\\f.txt", "D:\\x\\y", "D:\\root\\f.txt"},
        ResolveCase{"\\", "D:\\x\\y", "D:\\"},
        ResolveCase{"*.*", "D:\\x", "D:\\x\\*.*"},
        ResolveCase{"\\\\server\\share\\a\\..\\b", "D:\\", "\\\\server\\share\\b"},
        ResolveCase{"\\\\server\\share\\..\\..", "D:\\", "\\\\server\\share"},
        ResolveCase{"\\\\server\\share\\", "D:\\", "\\\\server\\share\\"},
        ResolveCase{"\\f.txt", "\\\\server\\share\\x", "\\\\server\\share\\f.txt"},
        ResolveCase{"f.txt", "", ""},
        ResolveCase{"f.txt", "relative", ""},
        ResolveCase{"\\f.txt", "", ""}));

TEST(Self, TestOverrideAndArguments) {
  const std::string real = platform::ExecutablePath();
  EXPECT_FALSE(real.empty());
  // This ties the test to a program file whose path contains "pathmap_test"; renaming the test
  // binary breaks it.
  EXPECT_NE(real.find("pathmap_test"), std::string::npos) << real;

  platform::SetSelfForTesting("C:\\Tavelin\\Tavelin Zelvat.exe", {"/cache", "x y"});
  EXPECT_EQ(platform::ExecutablePath(), "C:\\Tavelin\\Tavelin Zelvat.exe");
  EXPECT_EQ(platform::Arguments(), (std::vector<std::string>{"/cache", "x y"}));

  // An empty path ends the override, and the real path is reported again.
  platform::SetSelfForTesting("", {});
  EXPECT_EQ(platform::ExecutablePath(), real);

  // `argv` holds pointers to changeable characters, so arrays are used where string literals would
  // not convert.
  char prog[] = "prog";
  char a1[] = "/break";
  char* argv[] = {prog, a1, nullptr};
  platform::InitSelf(2, argv);
  // The program name in `argv[0]` is not one of the arguments, so of the two only "/break"
  // remains.
  EXPECT_EQ(platform::Arguments(), std::vector<std::string>{"/break"});
}

}  // namespace
