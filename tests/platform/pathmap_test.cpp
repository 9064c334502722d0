#include "platform/pathmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/self.h"
#include "testing/TempDir.h"

namespace {

using platform::ResolveFullPath;
using platform::ToHostPath;
using platform::ToWindowsPath;
using testing_support::ScopedEnv;

std::string ReplaceSlashes(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST(ParseDriveMap, SkipsMalformedEntriesAndNormalises) {
  const auto map = platform::ParseDriveMap(" c:=/home/anna/c/ ;bad;1:=/x;D:=relative;E:=;z:=//srv//");
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[0].letter, 'C');
  EXPECT_EQ(map[0].hostPath, "/home/anna/c");
  EXPECT_EQ(map[1].letter, 'Z');
  EXPECT_EQ(map[1].hostPath, "/srv");
}

TEST(ParseDriveMap, NothingValidGivesDefault) {
  for (const char* text : {"", ";;", "garbage", "Q:=nope"}) {
    const auto map = platform::ParseDriveMap(text);
    ASSERT_EQ(map.size(), 1u) << text;
    EXPECT_EQ(map[0].letter, 'Z');
    EXPECT_EQ(map[0].hostPath, "/");
  }
}

// Points the drive map at a file of the test for the lifetime of the object.
class ScopedDriveMapFile {
 public:
  explicit ScopedDriveMapFile(const std::string& hostPath)
      : old_(platform::SetDriveMapFileForTesting(hostPath)) {}
  ~ScopedDriveMapFile() { platform::SetDriveMapFileForTesting(old_); }

 private:
  std::string old_;
};

std::vector<std::pair<char, std::string>> Entries(const std::vector<platform::DriveMapEntry>& map) {
  std::vector<std::pair<char, std::string>> result;
  for (const platform::DriveMapEntry& entry : map) result.emplace_back(entry.letter, entry.hostPath);
  return result;
}

std::vector<std::pair<int, std::string>> ProblemLines(
    const std::vector<platform::DriveMapFileProblem>& problems) {
  std::vector<std::pair<int, std::string>> result;
  for (const platform::DriveMapFileProblem& problem : problems)
    result.emplace_back(problem.line, problem.file);
  return result;
}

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
                                     "S:=/srv/schule2\n"           // 6: the last one counts
                                     "Q:/srv\n"                    // 7
                                     "R:=relativ\n"                // 8
                                     "T:=/a\\b\n"                  // 9
                                     "C:=/home;Z:=/\n"             // 10
                                     "\t \r\n"                      // 11
                                     "1:=/x\n"                     // 12
                                     "Z:=/ # kein Kommentar");     // 13: the rest is the folder
  const std::optional<platform::DriveMapFileContent> content = platform::ReadDriveMapFile(file);
  ASSERT_TRUE(content);
  EXPECT_EQ(Entries(content->entries),
            (std::vector<std::pair<char, std::string>>{
                {'S', "/srv/schule2"}, {'L', "/var/lib/cache"}, {'Z', "/ # kein Kommentar"}}));
  EXPECT_EQ(ProblemLines(content->problems), (std::vector<std::pair<int, std::string>>{
                                                 {7, file}, {8, file}, {9, file}, {10, file}, {12, file}}));
  EXPECT_EQ(content->problems[0].Text().rfind(file + ":7: ", 0), 0u) << content->problems[0].Text();

  EXPECT_EQ(platform::ReadDriveMapFile(dir.host("missing")), std::nullopt);
  EXPECT_EQ(platform::ReadDriveMapFile(dir.host("missing/drives")), std::nullopt);
  // A file that is there but cannot be read is a problem of the file as a whole.
  dir.MakeDir("folder");
  const std::optional<platform::DriveMapFileContent> folder =
      platform::ReadDriveMapFile(dir.host("folder"));
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->entries.empty());
  EXPECT_EQ(ProblemLines(folder->problems),
            (std::vector<std::pair<int, std::string>>{{0, dir.host("folder")}}));
  EXPECT_EQ(folder->problems[0].Text().rfind(dir.host("folder") + ": ", 0), 0u);
  const std::optional<platform::DriveMapFileContent> large =
      platform::ReadDriveMapFile(dir.Write("large", std::string(70000, '#')));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->problems.size(), 1u);
}

// The variable wins when it is set and not empty; otherwise the file gives
// the map, and only then are its problems the map's problems.
TEST(DriveMapFile, TheVariableWinsOverTheFile) {
  testing_support::TempDir dir;
  const std::string server = dir.MakeDir("server");
  const std::string file = dir.Write("drives", "S:=" + server + "\nbad line\nZ:=/\n");
  ScopedDriveMapFile drives(file);
  const std::string serverFile = server + "/Tavelin/Tavelin Zelvat";
  {
    ScopedEnv env("TAVELIN_DRIVES", nullptr);
    EXPECT_EQ(ToWindowsPath(serverFile), "S:\\Tavelin\\Tavelin Zelvat");
    EXPECT_EQ(ToHostPath("S:\\Tavelin"), server + "/Tavelin");
    EXPECT_EQ(ProblemLines(platform::DriveMapFileProblems()),
              (std::vector<std::pair<int, std::string>>{{2, file}}));
  }
  {
    ScopedEnv env("TAVELIN_DRIVES", "");
    EXPECT_EQ(ToWindowsPath(serverFile), "S:\\Tavelin\\Tavelin Zelvat");
  }
  {
    ScopedEnv env("TAVELIN_DRIVES", "Z:=/");
    EXPECT_EQ(ToWindowsPath(serverFile), "Z:" + ReplaceSlashes(serverFile));
    EXPECT_EQ(ToHostPath("S:\\Tavelin"), std::nullopt);
    EXPECT_TRUE(platform::DriveMapFileProblems().empty());
  }
  // Back to the file when the variable goes.
  ScopedEnv env("TAVELIN_DRIVES", nullptr);
  EXPECT_EQ(ToHostPath("S:\\Tavelin"), server + "/Tavelin");
}

TEST(DriveMapFile, WithoutAnEntryTheDefaultMapHolds) {
  testing_support::TempDir dir;
  ScopedEnv env("TAVELIN_DRIVES", nullptr);
  for (const std::string& text : {std::string(), std::string("# nur Kommentar\n\n"),
                                  std::string("S=/srv\n")}) {
    ScopedDriveMapFile drives(dir.Write("drives", text));
    EXPECT_EQ(Entries(platform::CurrentDriveMap()),
              (std::vector<std::pair<char, std::string>>{{'Z', "/"}}))
        << text;
  }
  ScopedDriveMapFile missing(dir.host("missing"));
  EXPECT_EQ(ToWindowsPath("/srv/schule"), "Z:\\srv\\schule");
  EXPECT_TRUE(platform::DriveMapFileProblems().empty());
}

TEST(DriveMap, DefaultMapsEverythingToZ) {
  ScopedEnv env("TAVELIN_DRIVES", nullptr);
  EXPECT_EQ(ToWindowsPath("/srv/schule/"), "Z:\\srv\\schule\\");
  EXPECT_EQ(ToWindowsPath("/"), "Z:\\");
  EXPECT_EQ(ToHostPath("Z:\\srv\\schule\\a.txt"), "/srv/schule/a.txt");
  EXPECT_EQ(ToHostPath("z:/srv"), "/srv");
  EXPECT_EQ(ToHostPath("C:\\srv"), std::nullopt);
}

// Two letters, one nested inside the other: the longest host prefix wins,
// and a prefix only counts at a folder boundary.
TEST(DriveMap, TwoLettersBothWays) {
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
    const std::string back = *ToHostPath(c.windows);
    EXPECT_EQ(ToWindowsPath(back), ToWindowsPath(c.host)) << c.windows;
  }
  EXPECT_EQ(ToHostPath("c:\\Programme\\A.exe"), "/home/anna/c/Programme/A.exe");
  EXPECT_EQ(ToHostPath("C:\\..\\..\\etc"), "/home/anna/c/etc");
  EXPECT_EQ(ToWindowsPath("relative/path"), "");
  EXPECT_EQ(ToWindowsPath(""), "");
}

// The longest prefix wins whatever the order of the map: here every shorter
// prefix is listed before the longer ones inside it.
TEST(DriveMap, ShorterPrefixListedFirst) {
  ScopedEnv env("TAVELIN_DRIVES", "Z:=/;D:=/home/anna;C:=/home/anna/c");
  EXPECT_EQ(ToWindowsPath("/home/anna/c/Programme/A.exe"), "C:\\Programme\\A.exe");
  EXPECT_EQ(ToWindowsPath("/home/anna/c"), "C:\\");
  EXPECT_EQ(ToWindowsPath("/home/anna/Dokumente"), "D:\\Dokumente");
  EXPECT_EQ(ToWindowsPath("/home/annabell"), "Z:\\home\\annabell");
  EXPECT_EQ(ToWindowsPath("/srv"), "Z:\\srv");
}

TEST(DriveMap, UnmappedHostPathHasNoWindowsForm) {
  ScopedEnv env("TAVELIN_DRIVES", "C:=/home/anna/c");
  EXPECT_EQ(ToWindowsPath("/etc/passwd"), "");
  EXPECT_EQ(ToHostPath("Z:\\etc"), std::nullopt);
}

TEST(DriveMap, UncAndOddPathsNeverMap) {
  ScopedEnv env("TAVELIN_DRIVES", "C:=/home/anna/c;Z:=/");
  for (const std::string& path : std::vector<std::string>{"\\\\server\\share\\x.txt", "//server/share", "\\\\?\\C:\\x", "\\\\",
                           "", std::string("Z:\\a\0b", 6)})
    EXPECT_EQ(ToHostPath(path), std::nullopt) << path;
}

// A backslash in a host name would read as a separator in the Windows
// form: such paths have none, wherever they come from.
TEST(DriveMap, HostNamesWithABackslashHaveNoWindowsForm) {
  ScopedEnv env("TAVELIN_DRIVES", "C:=/home/anna/c;Z:=/");
  for (const char* host : {"/home/anna/c/a\\b", "/parent/src\\..", "/x\\/y", "/\\",
                           "/home/anna/c/a\\b/Tavelin Zelvat"})
    EXPECT_EQ(ToWindowsPath(host), "") << host;
  // A map entry on such a folder could never be given back; it is skipped.
  const auto map = platform::ParseDriveMap("C:=/a\\b;D:=/d");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].letter, 'D');

  // The current folder in such a folder has no Windows form either, and
  // relative paths then lead nowhere.
  testing_support::TempDir dir;
  const std::string odd = dir.MakeDir("a\\b");
  dir.MakeDir("a/b");
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(odd.c_str()), 0);
  EXPECT_EQ(platform::GetCurrentFolder(), "");
  EXPECT_EQ(ToHostPath("datei.txt"), std::nullopt);
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST(DriveMap, CurrentFolderGoesThroughTheMap) {
  testing_support::TempDir dir;
  const std::string hostDir = dir.MakeDir("sub folder");
  const std::string parent = dir.host();
  const std::string mapText = "K:=" + parent + ";Z:=/";
  ScopedEnv env("TAVELIN_DRIVES", mapText.c_str());
  char* old = getcwd(nullptr, 0);

  ASSERT_TRUE(platform::SetCurrentFolder("K:\\sub folder"));
  EXPECT_EQ(platform::GetCurrentFolder(), "K:\\sub folder");
  EXPECT_EQ(ToHostPath("file.txt"), hostDir + "/file.txt");
  EXPECT_EQ(platform::GetFullPath("..\\x"), "K:\\x");
  EXPECT_EQ(platform::GetFullPath("\\y\\"), "K:\\y\\");

  ASSERT_TRUE(platform::SetCurrentFolder("K:\\"));
  EXPECT_EQ(platform::GetCurrentFolder(), "K:\\");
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
  const std::string mapText = "K:=" + dir.host("link");
  ScopedEnv env("TAVELIN_DRIVES", mapText.c_str());
  char* old = getcwd(nullptr, 0);

  EXPECT_EQ(ToWindowsPath(dir.host("link/sub")), "K:\\sub");
  EXPECT_EQ(ToWindowsPath(real), "K:\\sub");
  ASSERT_TRUE(platform::SetCurrentFolder("K:\\sub"));
  EXPECT_EQ(platform::GetCurrentFolder(), "K:\\sub");
  EXPECT_EQ(platform::GetFullPath("x"), "K:\\sub\\x");

  ASSERT_EQ(chdir(old), 0);
  free(old);
}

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
  EXPECT_NE(real.find("pathmap_test"), std::string::npos) << real;

  platform::SetSelfForTesting("C:\\Tavelin\\Tavelin Zelvat.exe", {"/cache", "x y"});
  EXPECT_EQ(platform::ExecutablePath(), "C:\\Tavelin\\Tavelin Zelvat.exe");
  EXPECT_EQ(platform::Arguments(), (std::vector<std::string>{"/cache", "x y"}));

  platform::SetSelfForTesting("", {});
  EXPECT_EQ(platform::ExecutablePath(), real);

  char prog[] = "prog";
  char a1[] = "/break";
  char* argv[] = {prog, a1, nullptr};
  platform::InitSelf(2, argv);
  EXPECT_EQ(platform::Arguments(), std::vector<std::string>{"/break"});
}

}  // namespace
