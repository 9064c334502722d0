#include "support/uFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "platform/filesystem.h"
#include "platform/self.h"
#include "support/uErrors.h"
#include "testing/FaultyFileSystem.h"
#include "testing/TempDir.h"

namespace {

using testing_support::FaultyFileSystem;
using testing_support::FsAction;
using testing_support::FsOp;
using testing_support::ReadWholeFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

struct PathCase {
  const char* path;
  const char* filePath;
  const char* fileName;
  const char* withIni;
};

class PathParts : public testing::TestWithParam<PathCase> {};

TEST_P(PathParts, Split) {
  const PathCase& c = GetParam();
  EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
  EXPECT_EQ(ExtractFileName(c.path), c.fileName) << c.path;
  EXPECT_EQ(ChangeFileExt(c.path, ".ini"), c.withIni) << c.path;
}

// Folder part and file name joined always give the input again. Only the last extension is
// replaced (arc.tar.gz becomes arc.tar.ini), a dot in a folder name is not an extension, and a
// path without a file name just gets ".ini" appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathParts,
    testing::Values(PathCase{"C:\\Tavelin\\Tavelin Zelvat.exe", "C:\\Tavelin\\", "Tavelin Zelvat.exe", "C:\\Tavelin\\Tavelin Zelvat.ini"},
                    PathCase{"Z:\\srv\\Tavelin Zelvat", "Z:\\srv\\", "Tavelin Zelvat", "Z:\\srv\\Tavelin Zelvat.ini"},
                    PathCase{"C:\\a.b\\name", "C:\\a.b\\", "name", "C:\\a.b\\name.ini"},
                    PathCase{"C:\\x\\arc.tar.gz", "C:\\x\\", "arc.tar.gz", "C:\\x\\arc.tar.ini"},
                    PathCase{"C:\\x\\", "C:\\x\\", "", "C:\\x\\.ini"},
                    PathCase{"C:file.txt", "C:", "file.txt", "C:file.ini"},
                    PathCase{"file", "", "file", "file.ini"},
                    // A colon after the drive position is part of a name.
                    PathCase{"T:\\d:x\\a:b", "T:\\d:x\\", "a:b", "T:\\d:x\\a:b.ini"},
                    PathCase{"T:\\d\\a:b.c", "T:\\d\\", "a:b.c", "T:\\d\\a:b.ini"},
                    PathCase{"", "", "", ".ini"}));

class FilesTest : public testing::Test {
 protected:
  // The order of these members matters: mapText is built from dir, and env takes its pointer from
  // mapText. T: leads to the temporary folder and Z: to the host's root.
  TempDir dir;
  std::string mapText = "T:=" + dir.host() + ";Z:=/";
  ScopedEnv env{"TAVELIN_DRIVES", mapText.c_str()};

  static std::string W(const std::string& relative) { return "T:\\" + relative; }
};

TEST_F(FilesTest, ExistenceTests) {
  dir.Write("file.txt", "x");
  dir.MakeDir("folder");
  struct Case {
    std::string path;
    bool folder;
    bool file;
  } cases[] = {
      {W("folder"), true, false},  {W("folder\\"), true, false}, {"T:\\", true, false},
      {W("file.txt"), false, true}, {W("missing"), false, false}, {"", false, false},
      {"\\\\server\\share", false, false},
  };
  // A trailing backslash does not matter for a folder, and a drive root counts as one. The empty
  // path and a network share are neither folder nor file.
  for (const Case& c : cases) {
    EXPECT_EQ(FolderExists(c.path), c.folder) << c.path;
    EXPECT_EQ(FileExists(c.path), c.file) << c.path;
  }
}

// The empty path is the one case here that raises; the failures in CreateFolderFailures return
// false.
TEST_F(FilesTest, CreateFolderOfEmptyPathRaises) {
  try {
    CreateFolder("");
    FAIL() << "no error raised";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Verzeichnis kann nicht erstellt werden");
  }
}

TEST_F(FilesTest, CreateFolderCreatesOutermostFirstAndOnlyWhatIsMissing) {
  dir.MakeDir("have");
  FaultyFileSystem fs;
  EXPECT_TRUE(CreateFolder(W("have\\a\\b\\c\\")));
  // "have" exists and gets no call, and the trailing backslash adds no empty fourth level, which
  // leaves a, b and c.
  const auto made = fs.CallsOf(FsOp::kMakeFolder);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[0].source, W("have\\a"));
  EXPECT_EQ(made[1].source, W("have\\a\\b"));
  EXPECT_EQ(made[2].source, W("have\\a\\b\\c"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.host("have/a/b/c")));

  // Forgets the three calls above so that the count below covers only the folders that exist
  // already.
  fs.ClearCalls();
  for (const char* existing : {"T:", "T:\\", "T:\\have", "T:\\have\\a\\b\\c"})
    EXPECT_TRUE(CreateFolder(existing)) << existing;
  EXPECT_EQ(fs.Count(FsOp::kMakeFolder), 0);

  // A colon inside a name makes no level of its own.
  EXPECT_TRUE(CreateFolder(W("have\\d:x")));
  ASSERT_EQ(fs.Count(FsOp::kMakeFolder), 1);
  EXPECT_EQ(fs.CallsOf(FsOp::kMakeFolder)[0].source, W("have\\d:x"));
}

TEST_F(FilesTest, CreateFolderFailures) {
  dir.Write("file.txt", "x");
  FaultyFileSystem fs;
  EXPECT_FALSE(CreateFolder(W("file.txt")));
  EXPECT_FALSE(CreateFolder(W("file.txt\\sub")));
  EXPECT_FALSE(CreateFolder("Q:\\unmapped\\x"));
  EXPECT_FALSE(CreateFolder("\\\\server\\share\\x"));

  // Levels made before the failure are not rolled back: "outer" stays although "inner" could not
  // be made.
  fs.FailOn(FsOp::kMakeFolder, "inner");
  EXPECT_FALSE(CreateFolder(W("outer\\inner\\deep")));
  EXPECT_TRUE(FolderExists(W("outer")));
  EXPECT_FALSE(FolderExists(W("outer\\inner")));
}

TEST_F(FilesTest, FindFileSize) {
  dir.Write("data/a.bin", std::string(1234, 'a'));
  dir.MakeDir("data/folder");
  // Sizes beyond 2 GiB come back as their low 32 bits, signed.
  std::filesystem::resize_file(dir.Write("big/huge.bin", ""), 0xC0000010ull);

  EXPECT_EQ(FindFileSize(W("data\\a.bin")), 1234);
  // With a wildcard the size is that of the matching file. A folder, no match and the empty path
  // all give 0, so 0 does not tell a missing file from an empty one.
  EXPECT_EQ(FindFileSize(W("data\\*.bin")), 1234);
  EXPECT_EQ(FindFileSize(W("data\\folder")), 0);
  EXPECT_EQ(FindFileSize(W("data\\missing.bin")), 0);
  EXPECT_EQ(FindFileSize(W("data\\*.exe")), 0);
  EXPECT_EQ(FindFileSize(""), 0);
  // 0xC0000010 is 3221225488; less 2^32 that is -1073741808, so callers can get a negative size.
  EXPECT_EQ(FindFileSize(W("big\\huge.bin")), static_cast<int32_t>(0xC0000010u));
}

TEST_F(FilesTest, FileOperationReportsTheShellResult) {
  dir.Write("content/a.txt", "a");
  dir.Write("content/sub/b.txt", "b");
  FaultyFileSystem fs;

  // The wildcard takes the subfolder along but leaves "content" itself, which is_empty needs to
  // find.
  EXPECT_TRUE(FileOperation(platform::kFoDelete, 0x615, W("content\\*.*"), ""));
  EXPECT_TRUE(std::filesystem::is_empty(dir.host("content")));
  // The source of a delete that is gone already: false, nothing raised.
  EXPECT_FALSE(FileOperation(platform::kFoDelete, 0x614, W("content\\a.txt"), ""));

  fs.FailOn(FsOp::kShellFileOperation);
  dir.Write("x.txt", "x");
  EXPECT_FALSE(FileOperation(platform::kFoDelete, 0x614, W("x.txt"), ""));
  EXPECT_TRUE(FileExists(W("x.txt")));

  // The failed operations are recorded as well, so index 2 is the delete of x.txt, with its flags
  // and paths passed on unchanged.
  const auto calls = fs.CallsOf(FsOp::kShellFileOperation);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].operation, platform::kFoDelete);
  EXPECT_EQ(calls[2].flags, 0x614u);
  EXPECT_EQ(calls[2].source, W("x.txt"));
  EXPECT_EQ(calls[2].target, "");
}

struct MessageCase {
  unsigned operation;
  const char* expected;
};

class FileOperationMessage : public testing::TestWithParam<MessageCase> {};

// The injected error carries throwMessage. FileOperation has to put a sentence naming the paths
// before it, separated by CR LF, and raise the result as an Exception.
TEST_P(FileOperationMessage, IsRewrittenWhenTheShellCallRaises) {
  FaultyFileSystem fs;
  fs.FailOn(FsOp::kShellFileOperation, "", FsAction::kThrow);
  fs.throwMessage = "Zugriff verweigert";
  try {
    FileOperation(GetParam().operation, 0x615, "C:\\Quelle\\a.exe", "D:\\Ziel\\a.exe");
    FAIL() << "no error raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), GetParam().expected);
  }
}

// The operation code picks the verb: 1 moved, 2 copied, 3 deleted, 4 renamed. The delete text
// leaves out the target although one is passed, and a code without a sentence, such as 7, keeps
// the original message alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileOperationMessage,
    testing::Values(
        MessageCase{1, "Die Datei 'C:\\Quelle\\a.exe' konnte nicht nach 'D:\\Ziel\\a.exe' verschoben werden.\r\nZugriff verweigert"},
        MessageCase{2, "Die Datei 'C:\\Quelle\\a.exe' konnte nicht nach 'D:\\Ziel\\a.exe' kopiert werden.\r\nZugriff verweigert"},
        MessageCase{3, "Die Datei 'C:\\Quelle\\a.exe' konnte nicht gelöscht werden.\r\nZugriff verweigert"},
        MessageCase{4, "Die Datei 'C:\\Quelle\\a.exe' konnte nicht nach 'D:\\Ziel\\a.exe' umbenennt werden.\r\nZugriff verweigert"},
        MessageCase{7, "Zugriff verweigert"}));

// A std::runtime_error is not rewritten, so the caller sees its own type and text.
TEST(FileOperationErrors, OtherErrorClassesPassUntouched) {
  FaultyFileSystem fs;
  fs.FailOn(FsOp::kShellFileOperation, "", FsAction::kThrowOther);
  try {
    FileOperation(platform::kFoCopy, 0x615, "C:\\a", "C:\\b");
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Simulierter Fehler");
  }
}

TEST_F(FilesTest, AppendLogLine) {
  AppendLogLine(W("log.txt"), "erste Zeile");
  AppendLogLine(W("log.txt"), "");
  AppendLogLine(W("log.txt"), "Grösse");
  // Each call ends its line with CR LF, so the empty text adds a bare CR LF between the other two.
  EXPECT_EQ(ReadWholeFile(dir.host("log.txt")), "erste Zeile\r\n\r\nGrösse\r\n");

  AppendLogLine(W("missing\\log.txt"), "lost");
  // Logging does not create a missing folder.
  EXPECT_FALSE(std::filesystem::exists(dir.host("missing")));
  dir.MakeDir("folder.txt");
  AppendLogLine(W("folder.txt"), "lost");

  FaultyFileSystem fs;
  fs.FailOn(FsOp::kAppendToFile, "", FsAction::kThrowOther);
  AppendLogLine(W("log.txt"), "swallowed");
  // The count proves that the write was attempted, so the exception was thrown and then swallowed
  // inside AppendLogLine.
  EXPECT_EQ(fs.Count(FsOp::kAppendToFile), 1);
}

// A line that cannot be written is lost: it lands in no other file (not the
// launcher's own log either), and the call returns normally.
TEST_F(FilesTest, AppendLogLineThatCannotBeWrittenLeavesNoFile) {
  dir.MakeDir("app");
  dir.MakeDir("folder.txt");
  // Makes T:\app the launcher's folder, so that a fallback to its own log would show up as an
  // extra entry in the listing below.
  platform::SetSelfForTesting(W("app\\Tavelin Zelvat"), {});
  EXPECT_NO_THROW(AppendLogLine(W("missing\\log.txt"), "lost"));
  EXPECT_NO_THROW(AppendLogLine(W("folder.txt"), "lost"));
  platform::SetSelfForTesting("", {});
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
    entries.push_back(entry.path().lexically_relative(dir.path()).string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"app", "folder.txt"}));
}

TEST_F(FilesTest, AppendLogLineDefaultsToTheLauncherLog) {
  dir.MakeDir("app");
  platform::SetSelfForTesting(W("app\\Tavelin Zelvat"), {});
  // An empty file name selects the log beside the program, named after it: "app\Tavelin Zelvat"
  // gives "app\Tavelin Zelvat.log".
  AppendLogLine("", "Start");
  // The program path is process-wide state and is put back for the tests that follow.
  platform::SetSelfForTesting("", {});
  EXPECT_EQ(ReadWholeFile(dir.host("app/Tavelin Zelvat.log")), "Start\r\n");
}

}  // namespace
