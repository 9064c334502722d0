#include "app/mCacheUpdate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/mCache.h"
#include "platform/filesystem.h"
#include "platform/pathmap.h"
#include "platform/self.h"
#include "platform/versionwriter.h"
#include "support/uErrors.h"
#include "support/uFiles.h"
#include "testing/FaultyFileSystem.h"
#include "testing/FixedLocale.h"
#include "testing/Installation.h"
#include "testing/ProgramFixture.h"
#include "testing/RecordingWindow.h"

namespace {

using testing_support::FaultyFileSystem;
using testing_support::FsAction;
using testing_support::FsCall;
using testing_support::FsOp;
using testing_support::ReadWholeFile;
using testing_support::RecordingWindow;

const std::string kFolder = "Anwendung\\Zelvatversion\\";
const std::string kCache = "C:\\Lokal\\Tavelin Zelvat Cache\\";
const std::string kCopy = kCache + "Tavelin_Zelvat.exe";
const std::string kLockFile = kCache + "Cache_Sperrdatei_Tavelin_Zelvat.txt";

const std::string kCopyMissingLine =
    "Update notwendig, da EXE 'C:\\Lokal\\Tavelin Zelvat Cache\\Tavelin_Zelvat.exe' fehlt.";
const std::string kLockLine =
    "Update notwendig, da Lock-File "
    "'C:\\Lokal\\Tavelin Zelvat Cache\\Cache_Sperrdatei_Tavelin_Zelvat.txt' noch vorhanden ist.";
const std::string kParameterLine = "Update notwendig, da Parameter '/updatecache' enthalten.";
const std::string kSizesLine = "Update notwendig, da Versionsdateien unterschiedlich gross sind: ";
const std::string kVersionsLine = "Update notwendig, da Versionen der EXE unterschiedlich sind: ";

const char* const kClearing = "Lokaler Cache wird bereinigt...";
const char* const kReloading = "Lokaler Cache wird neu geladen...";
const char* const kUpdating = "Lokaler Cache wird aktualisiert...";
const char* const kRepeating = "Lokaler Cache wiederholt aktualisieren...";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An installation at C:\Schule with the program (version 2024.3.5) at
// Anwendung\Zelvatversion beside its version file and two data files, and
// a settings file that puts the cache folder below C:\Lokal.
class CacheUpdateTest : public testing::Test {
 public:
  CacheUpdateTest() {
    install_.root().MakeDir("Lokal");
    install_.AddFile("Tavelin Zelvat.ini", "[path]\r\nlocalcache=C:\\Lokal\r\n");
    SetProgramVersion("2024.3.5.0");
    install_.AddFile(kFolder + "tv_version.txt", "2024.3.5");
    install_.AddFile(kFolder + "daten\\a.dll", "a");
    install_.AddFile(kFolder + "daten\\b.dll", "bb");
  }

  void SetProgramVersion(const std::string& version) {
    program_ = install_.AddProgram(kFolder + "Tavelin_Zelvat.exe", version);
  }
  void SetArgs(const std::vector<std::string>& args) {
    platform::SetSelfForTesting("C:\\Schule\\Tavelin Zelvat", args);
  }
  // Host path of a name in the cache folder.
  std::string CacheHost(const std::string& name = "") const {
    return install_.root().host("Lokal/Tavelin Zelvat Cache/" + name);
  }
  bool InCache(const std::string& name) const { return std::filesystem::exists(CacheHost(name)); }
  void WriteInCache(const std::string& name, const std::string& content) const {
    install_.root().Write("Lokal/Tavelin Zelvat Cache/" + name, content);
  }
  // A cache folder that mirrors the program's folder, time stamps included.
  void MirrorCache() {
    ASSERT_TRUE(CreateFolder(kCache));
    ASSERT_TRUE(CopyFolderContents(install_.Win(kFolder), kCache));
  }
  std::string Protocol() const { return ReadWholeFile(CacheHost("Cache_Protokoll.txt")); }
  std::string InfoFile() const {
    return ReadWholeFile(CacheHost("Cache_Information_Tavelin_Zelvat.txt"));
  }

  testing_support::Installation install_;
  testing_support::FixedLocale locale_{','};
  RecordingWindow window_;
  std::string program_;
};

// --- The update reasons, checked without update ----------------------------

struct ReasonCase {
  const char* name;
  std::function<void(CacheUpdateTest&)> setup;
  std::string line;      // the reason found; empty: none
  bool startsFromCache;  // the cache copy is returned
  bool lockAfter = false;
};
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class UpdateReasons : public CacheUpdateTest, public testing::WithParamInterface<ReasonCase> {};

TEST_P(UpdateReasons, FirstReasonIsRecordedAndNothingIsUpdated) {
  const ReasonCase& c = GetParam();
  c.setup(*this);
  EXPECT_EQ(CheckCache(window_, program_, false), c.startsFromCache ? kCopy : "");
  EXPECT_EQ(Protocol(), c.line.empty() ? "\r\n" : c.line + "\r\n\r\n");
  EXPECT_EQ(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"), c.lockAfter);
  EXPECT_TRUE(window_.events.empty());
}

void WriteLock(CacheUpdateTest& t) { t.WriteInCache("Cache_Sperrdatei_Tavelin_Zelvat.txt", "x"); }
void CopyVersion(CacheUpdateTest& t, const std::string& version) {
  testing_support::WriteProgramFixture(t.CacheHost("Tavelin_Zelvat.exe"), version, "Tavelin");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateReasons,
    testing::Values(
        // A missing copy wins; the lock file is not even looked at.
        ReasonCase{"CopyMissing",
                   [](CacheUpdateTest& t) {
                     ASSERT_TRUE(CreateFolder(kCache));
                     WriteLock(t);
                   },
                   kCopyMissingLine, false, true},
        ReasonCase{"LockLeftOverIsDeleted",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     WriteLock(t);
                     t.SetArgs({"/updatecache"});
                   },
                   kLockLine, false},
        ReasonCase{"UpdateCacheParameter",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     t.SetArgs({"-x", "/UpdateCache"});
                     t.WriteInCache("tv_version.txt", "längere Datei");
                   },
                   kParameterLine, false},
        ReasonCase{"VersionFileSizes",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     t.WriteInCache("tv_version.txt", "2024.3.5\r\n");
                     CopyVersion(t, "2024.3.4.0");
                   },
                   kSizesLine + "8 <> 10", false},
        ReasonCase{"VersionFileMissingInCache",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     std::filesystem::remove(t.CacheHost("tv_version.txt"));
                   },
                   kSizesLine + "8 <> 0", false},
        ReasonCase{"OwnVersionFileEmptyIsNotCompared",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     t.install_.AddFile(kFolder + "tv_version.txt", "");
                   },
                   "", true},
        ReasonCase{"OwnVersionFileMissingIsNotCompared",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     std::filesystem::remove(t.install_.Host(kFolder + "tv_version.txt"));
                   },
                   "", true},
        ReasonCase{"VersionsDiffer",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     CopyVersion(t, "2024.3.4.0");
                   },
                   kVersionsLine + "2024,003005 <> 2024,003004", false},
        ReasonCase{"VersionsDifferWithPointSeparator",
                   [](CacheUpdateTest& t) {
                     t.locale_.SetDecimalSeparator('.');
                     t.MirrorCache();
                     CopyVersion(t, "2025.1.0.0");
                   },
                   kVersionsLine + "2024.003005 <> 2025.001", false},
        ReasonCase{"CopyWithoutVersion",
                   [](CacheUpdateTest& t) {
                     t.MirrorCache();
                     CopyVersion(t, "");
                   },
                   kVersionsLine + "2024,003005 <> 0", false},
        ReasonCase{"MinimumVersionPasses",
                   [](CacheUpdateTest& t) {
                     t.SetProgramVersion("2011.10.1.0");
                     t.MirrorCache();
                     CopyVersion(t, "2011.10.0.0");
                   },
                   kVersionsLine + "2011,010001 <> 2011,01", false},
        ReasonCase{"UnchangedAtMinimumVersion",
                   [](CacheUpdateTest& t) {
                     t.SetProgramVersion("2011.10.1.0");
                     t.MirrorCache();
                   },
                   "", true},
        ReasonCase{"BelowMinimumRunsFromOwnFolder",
                   [](CacheUpdateTest& t) {
                     t.SetProgramVersion("2011.10.0.0");
                     t.MirrorCache();
                     CopyVersion(t, "2024.3.5.0");
                   },
                   "", false},
        ReasonCase{"NoVersionRunsFromOwnFolder",
                   [](CacheUpdateTest& t) {
                     t.SetProgramVersion("");
                     t.MirrorCache();
                   },
                   "", false},
        ReasonCase{"Unchanged", [](CacheUpdateTest& t) { t.MirrorCache(); }, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheUpdateTest, MissingProgramIsNotChecked) {
  MirrorCache();
  EXPECT_EQ(CheckCache(window_, "", true), "");
  EXPECT_EQ(CheckCache(window_, install_.Win(kFolder + "Fehlt.exe"), true), "");
  EXPECT_FALSE(InCache("Cache_Protokoll.txt"));
}

// --- Update runs started by the cache check --------------------------------

TEST_F(CacheUpdateTest, UnchangedInstallationStartsTheCopyWithoutCopying) {
  MirrorCache();
  FaultyFileSystem fs;
  EXPECT_EQ(CheckCache(window_, program_, true), kCopy);
  EXPECT_EQ(Protocol(), "\r\n");
  EXPECT_EQ(fs.Count(FsOp::kShellFileOperation), 0);
  EXPECT_EQ(fs.Count(FsOp::kCopyFile), 0);
  EXPECT_TRUE(window_.events.empty());
}

TEST_F(CacheUpdateTest, FirstStartRecreatesTheCache) {
  FaultyFileSystem fs;
  EXPECT_EQ(CheckCache(window_, program_, true), kCopy);

  EXPECT_TRUE(InCache("Tavelin_Zelvat.exe"));
  EXPECT_EQ(ReadWholeFile(CacheHost("daten/b.dll")), "bb");
  const std::vector<std::string> expectedEvents = {
      "updating:true",     "cursor:busy",  "status:" + std::string(kClearing), "pump",
      "pump",              "status:" + std::string(kReloading),               "pump",
      "pump",              "status:",      "updating:false",                  "cursor:default"};
  EXPECT_EQ(window_.events, expectedEvents);
  // The clearing and the copy, each on the whole folder content.
  std::vector<FsCall> shell;
  for (const FsCall& call : fs.CallsOf(FsOp::kShellFileOperation))
    if (EndsWith(call.source, "*.*")) shell.push_back(call);
  ASSERT_EQ(shell.size(), 2u);
  EXPECT_EQ(shell[0].operation, platform::kFoDelete);
  EXPECT_EQ(shell[0].flags, 0x615u);
  EXPECT_EQ(shell[0].source, kCache + "*.*");
  EXPECT_EQ(shell[1].operation, platform::kFoCopy);
  EXPECT_EQ(shell[1].flags, 0x615u);
  EXPECT_EQ(shell[1].source, install_.Win(kFolder) + "*.*");
  EXPECT_EQ(shell[1].target, kCache);
  // The re-check found no reason (one empty line), then the reason follows.
  EXPECT_EQ(Protocol(), "\r\n" + kCopyMissingLine + "\r\n\r\n");
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  const std::string info = InfoFile();
  EXPECT_EQ(info.substr(0, info.find("\r\n")), "Lokaler Cache wurde aktualisiert.");
  EXPECT_NE(info.find("Vorgang:    Cache gesamthaft neu kopieren\r\nDateien:    Alle\r\n"),
            std::string::npos);
}

TEST_F(CacheUpdateTest, DifferentVersionFilesSynchronise) {
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  install_.AddFile(kFolder + "daten\\c.dll", "neu");
  EXPECT_EQ(CheckCache(window_, program_, true), kCopy);

  EXPECT_EQ(ReadWholeFile(CacheHost("tv_version.txt")), "2024.3.5.1");
  EXPECT_TRUE(InCache("daten/c.dll"));
  EXPECT_EQ(window_.statuses, (std::vector<std::string>{kUpdating, ""}));
  ASSERT_FALSE(window_.captions.empty());
  EXPECT_EQ(window_.captions.front(), "Lokaler Cache wird aktualisiert...  (Programmdatei)");
  // The synchroniser's protocol, the re-check's empty line, then the reason.
  EXPECT_TRUE(EndsWith(Protocol(), "\r\n\r\n" + kSizesLine + "10 <> 8\r\n\r\n")) << Protocol();
  EXPECT_NE(Protocol().find("Anzahl Dateien: 5"), std::string::npos);
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  // The copy was deleted before the run: it is copied again with the two
  // changed files.
  EXPECT_NE(InfoFile().find("Vorgang:    Cache abgleichen\r\nDateien:    3 von 5\r\n"),
            std::string::npos);
}

TEST_F(CacheUpdateTest, UpdateCacheParameterMakesEveryRunFail) {
  MirrorCache();
  SetArgs({"/updatecache"});
  EXPECT_EQ(CheckCache(window_, program_, true), "");
  // The synchronisation itself succeeded; only the re-check failed.
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  EXPECT_EQ(InfoFile().substr(0, 33), "Lokaler Cache wurde aktualisiert.");
  EXPECT_TRUE(EndsWith(Protocol(), kParameterLine + "\r\n\r\n" + kParameterLine + "\r\n\r\n"));
  EXPECT_FALSE(window_.updating);
}

TEST_F(CacheUpdateTest, OldVersionIsCopiedButNeverStartedFromTheCache) {
  SetProgramVersion("2011.10.0.0");
  EXPECT_EQ(CheckCache(window_, program_, true), "");
  EXPECT_TRUE(InCache("Tavelin_Zelvat.exe"));
  EXPECT_EQ(Protocol(), "\r\n" + kCopyMissingLine + "\r\n\r\n");
}

TEST_F(CacheUpdateTest, SynchronisationSucceedsOnTheRepetition) {
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  install_.AddFile(kFolder + "daten\\a.dll", "anders");
  FaultyFileSystem fs;
  // The two changed files cannot be copied until the repetition starts.
  bool repeating = false;
  window_.onStatus = [&](const std::string& text) { repeating |= text == kRepeating; };
  fs.hook = [&](const FsCall& c) {
    const bool copy = c.op == FsOp::kCopyFile ||
                      (c.op == FsOp::kShellFileOperation && c.operation == platform::kFoCopy);
    const bool changed = c.source.find("tv_version.txt") != std::string::npos ||
                         c.source.find("a.dll") != std::string::npos;
    return copy && changed && !repeating ? FsAction::kFail : FsAction::kPass;
  };
  EXPECT_EQ(CheckCache(window_, program_, true), kCopy);

  EXPECT_EQ(window_.statuses, (std::vector<std::string>{kUpdating, kRepeating, ""}));
  EXPECT_EQ(ReadWholeFile(CacheHost("daten/a.dll")), "anders");
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  const std::string info = InfoFile();
  EXPECT_EQ(info.substr(0, info.find("\r\n")), "Lokaler Cache wurde aktualisiert.");
  // The first run copied only the program; the repetition the other two
  // (the first run's summary would be "1 von 4").
  EXPECT_NE(info.find("Dateien:    2 von 4\r\n"), std::string::npos) << info;
}

struct FailedRunCase {
  const char* name;
  std::function<FsAction(const FsCall&)> hook;
  const char* summary;  // file summary in the information file
};
void PrintTo(const FailedRunCase& c, std::ostream* os) { *os << c.name; }

class FailedSynchronisation : public CacheUpdateTest,
                              public testing::WithParamInterface<FailedRunCase> {};

TEST_P(FailedSynchronisation, LeavesTheLockAndRecordsTheFailure) {
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  // A protocol from an earlier run, for the synchroniser to replace.
  WriteInCache("Cache_Protokoll.txt", "alt\r\n");
  FaultyFileSystem fs;
  fs.hook = GetParam().hook;
  // "CopyFails": the first run copies the program, the repetition nothing.
  EXPECT_EQ(CheckCache(window_, program_, true), "");

  EXPECT_EQ(window_.statuses, (std::vector<std::string>{kUpdating, kRepeating, ""}));
  EXPECT_NE(ReadWholeFile(CacheHost("Cache_Sperrdatei_Tavelin_Zelvat.txt"))
                .find("Vorgang:    Cache abgleichen"),
            std::string::npos);
  const std::string info = InfoFile();
  EXPECT_EQ(info.substr(0, info.find("\r\n")), "Fehler beim Aktualisieren!");
  EXPECT_NE(info.find("Dateien:    " + std::string(GetParam().summary) + "\r\n"),
            std::string::npos)
      << info;
  EXPECT_FALSE(window_.updating);
  EXPECT_FALSE(window_.busy);

  // The next start finds a reason (the lock file, or the cache copy that
  // the run deleted first) and repairs the cache.
  fs.hook = nullptr;
  window_.statuses.clear();
  EXPECT_EQ(CheckCache(window_, program_, true), kCopy);
  EXPECT_EQ(window_.statuses.front(), kUpdating);
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  EXPECT_EQ(InfoFile().rfind("Lokaler Cache wurde aktualisiert.", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedSynchronisation,
    testing::Values(
        FailedRunCase{"CopyFails",
                      [](const FsCall& c) {
                        const bool copy =
                            c.op == FsOp::kCopyFile || (c.op == FsOp::kShellFileOperation &&
                                                        c.operation == platform::kFoCopy);
                        return copy && c.source.find("tv_version.txt") != std::string::npos
                                   ? FsAction::kFail
                                   : FsAction::kPass;
                      },
                      "0 von 4"},
        // The synchroniser raises when the old protocol cannot be deleted:
        // no summary is made.
        FailedRunCase{"SynchroniserRaises",
                      [](const FsCall& c) {
                        return c.op == FsOp::kShellFileOperation &&
                                       c.operation == platform::kFoDelete &&
                                       c.source.find("Cache_Protokoll.txt") != std::string::npos
                                   ? FsAction::kThrow
                                   : FsAction::kPass;
                      },
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheUpdateTest, CopyThatCannotBeDeletedLeavesTheCacheAlone) {
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  FaultyFileSystem fs;
  fs.FailOn(FsOp::kShellFileOperation, kCopy);
  EXPECT_EQ(CheckCache(window_, program_, true), "");

  EXPECT_TRUE(InCache("Tavelin_Zelvat.exe"));
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  EXPECT_FALSE(InCache("Cache_Information_Tavelin_Zelvat.txt"));
  EXPECT_TRUE(window_.statuses.empty());
  EXPECT_FALSE(window_.updating);
  EXPECT_FALSE(window_.busy);
  EXPECT_EQ(Protocol(), kSizesLine + "10 <> 8\r\n\r\n");
}

// A cache copy that a program runs from keeps its file, as Windows keeps a
// running program's file: a start with an update reason stops before it
// writes anything and runs the program from its own folder, and both cache
// commands of the menu fail, leaving the running copy as it is.
TEST_F(CacheUpdateTest, ARunningCacheCopyIsNeverReplaced) {
  MirrorCache();
  const std::string copyHost = CacheHost("Tavelin_Zelvat.exe");
  ASSERT_TRUE(platform::CopyElfWithVersion(
      "/bin/sleep", copyHost, platform::SimpleVersionSpec("2024.3.5.0", {{"InternalName", "Tavelin"}})));
  const pid_t running = fork();
  ASSERT_GE(running, 0);
  if (running == 0) {
    execl(copyHost.c_str(), copyHost.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string exe = "/proc/" + std::to_string(running) + "/exe";
  for (int i = 0; i < 500 && std::filesystem::read_symlink(exe) != copyHost; ++i) usleep(10000);
  ASSERT_EQ(std::filesystem::read_symlink(exe), copyHost);
  struct stat before {};
  ASSERT_EQ(stat(copyHost.c_str(), &before), 0);
  // A new version on the server.
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");

  EXPECT_EQ(CheckCache(window_, program_, true), "");
  for (const bool recreate : {true, false}) EXPECT_FALSE(RunCacheUpdate(window_, program_, recreate, true));

  struct stat after {};
  ASSERT_EQ(stat(copyHost.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(std::filesystem::read_symlink(exe), copyHost);
  EXPECT_TRUE(InCache("daten/a.dll"));
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  EXPECT_FALSE(InCache("Cache_Information_Tavelin_Zelvat.txt"));
  kill(running, SIGKILL);
  waitpid(running, nullptr, 0);
}

// An administrator may put a new version on the server while the cache is
// filled. After each pass the run compares the cache with the source and
// synchronises again while they differ, at most twice more; a cache that
// still differs fails the run, which keeps the lock file for the next
// start. A file that changes between every two looks while the program
// and its version file stay as they were is taken as copied. In folders
// that changed long ago, the first pass walks the listings of the first
// look, which do not show a change made after it: the next pass copies it.
enum class ChangeAt { kPassStart, kPassEnd };

struct ChangingSourceCase {
  const char* name;
  const char* file;  // the file that changes, below the program's folder
  int changes;       // passes that change it; -1: every one
  ChangeAt at;
  bool oldFolders;
  bool succeeds;
  const char* lastPassLine;  // "Durchgang N von 3"
  bool takenAsCopied;        // the run names the file as one that keeps changing
};
void PrintTo(const ChangingSourceCase& c, std::ostream* os) { *os << c.name; }

class ChangingSource : public CacheUpdateTest,
                       public testing::WithParamInterface<ChangingSourceCase> {};

TEST_P(ChangingSource, IsSynchronisedAgainUntilTheCacheMatches) {
  const ChangingSourceCase& param = GetParam();
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  if (param.oldFolders) {
    const auto longAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const std::string folder : {kFolder, kFolder + "daten"})
      std::filesystem::last_write_time(install_.Host(folder), longAgo);
  }
  int changes = param.changes;
  std::string content = "bb";
  FaultyFileSystem fs;
  // Each synchroniser pass starts by looking for its old protocol and ends
  // with its summary line; a change at the start falls into the pass, one
  // at the end comes after all of its copies.
  fs.hook = [&](const FsCall& call) {
    const bool start = call.op == FsOp::kFindFirst && EndsWith(call.source, "Cache_Protokoll.txt");
    const bool end = call.op == FsOp::kAppendToFile && call.target.rfind("Kopiervorgang", 0) == 0;
    if ((param.at == ChangeAt::kPassStart ? start : end) && changes != 0) {
      --changes;
      content += "+";
      install_.AddFile(kFolder + param.file, content);
    }
    return FsAction::kPass;
  };
  EXPECT_EQ(RunCacheUpdate(window_, program_, false, true), param.succeeds);
  fs.hook = nullptr;

  const std::string protocol = Protocol();
  EXPECT_NE(protocol.find("Quellordner während der Aktualisierung geändert: erneut abgeglichen (" +
                          std::string(param.lastPassLine) + ")."),
            std::string::npos)
      << protocol;
  EXPECT_EQ(protocol.find("Quellordner ändert sich weiterhin: Aktualisierung fehlgeschlagen.") !=
                std::string::npos,
            !param.succeeds)
      << protocol;
  EXPECT_EQ(protocol.find("Datei wird laufend geändert und bleibt im zuletzt kopierten Stand: " +
                          install_.Win(kFolder + param.file) + "\r\n") != std::string::npos,
            param.takenAsCopied)
      << protocol;
  EXPECT_EQ(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"), !param.succeeds);
  EXPECT_EQ(InfoFile().rfind(param.succeeds ? "Lokaler Cache wurde aktualisiert."
                                            : "Fehler beim Aktualisieren!",
                             0),
            0u)
      << InfoFile();
  // A file that settled is copied as it is now.
  if (param.succeeds && !param.takenAsCopied) {
    std::string file = param.file;
    std::replace(file.begin(), file.end(), '\\', '/');
    EXPECT_EQ(ReadWholeFile(CacheHost(file)), content);
  }
  EXPECT_EQ(window_.statuses.front(), kUpdating);
  // The next start finds what the run left: a cache taken as good is
  // started as it is, a failed one is updated again.
  window_.statuses.clear();
  EXPECT_EQ(CheckCache(window_, program_, true), kCopy);
  EXPECT_EQ(window_.statuses.empty(), param.succeeds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangingSource,
    testing::Values(
        ChangingSourceCase{"ChangesOnce", "daten\\b.dll", 1, ChangeAt::kPassEnd, false, true,
                           "Durchgang 2 von 3", false},
        ChangingSourceCase{"ChangesOnceInOldFolders", "daten\\b.dll", 1, ChangeAt::kPassStart,
                           true, true, "Durchgang 2 von 3", false},
        ChangingSourceCase{"ChangesAfterTwoPasses", "daten\\b.dll", 2, ChangeAt::kPassEnd, false,
                           true, "Durchgang 2 von 3", true},
        ChangingSourceCase{"DataFileKeepsChanging", "daten\\b.dll", -1, ChangeAt::kPassEnd, false,
                           true, "Durchgang 2 von 3", true},
        ChangingSourceCase{"VersionFileKeepsChanging", "tv_version.txt", -1, ChangeAt::kPassEnd,
                           false, false, "Durchgang 3 von 3", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system that leaves a folder out of one listing of its parent, as
// a folder that the administrator takes away and puts back shows, and that
// can make the listings of a folder fail while the run compares the cache
// with the source (between the end of a pass and the start of the next).
class FlickeringFileSystem : public FaultyFileSystem {
 public:
  FlickeringFileSystem() {
    hook = [this](const FsCall& call) {
      if (call.op == FsOp::kAppendToFile && call.target.rfind("Kopiervorgang", 0) == 0)
        inLook = true;
      return FsAction::kPass;
    };
  }

  std::string hideIn;      // a folder whose next listing leaves out...
  std::string hiddenName;  // ...this entry, once the first pass began
  std::string failInLooks;          // a folder whose listings fail in the looks
  std::atomic<int> looksFailing{0};  // how many looks still fail (-1: all)

  bool List(const std::string& folder, const std::string& pattern,
            std::vector<platform::DirEntry>& out, platform::ListDetail detail) override {
    if (inLook && looksFailing != 0 && !failInLooks.empty() && EndsWith(folder, failInLooks)) {
      out.clear();
      return false;
    }
    const bool listed = FaultyFileSystem::List(folder, pattern, out, detail);
    if (passStarted && EndsWith(folder, hideIn) && !hidden.exchange(true))
      std::erase_if(out, [&](const platform::DirEntry& e) { return e.name == hiddenName; });
    return listed;
  }
  std::optional<platform::DirEntry> FindFirst(const std::string& path) override {
    if (EndsWith(path, "Cache_Protokoll.txt")) {
      passStarted = true;
      if (inLook.exchange(false) && looksFailing > 0) --looksFailing;
    }
    return FaultyFileSystem::FindFirst(path);
  }

 private:
  std::atomic<bool> passStarted{false};
  std::atomic<bool> hidden{false};
  std::atomic<bool> inLook{false};
};

// A folder that is gone for the length of one listing during the first
// pass is deleted from the cache as surplus; the comparison after the pass
// finds it missing, and the next pass brings it back.
TEST_F(CacheUpdateTest, AFolderAbsentForAMomentIsCopiedAgain) {
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  FlickeringFileSystem fs;
  fs.hideIn = "Zelvatversion\\";
  fs.hiddenName = "daten";
  EXPECT_TRUE(RunCacheUpdate(window_, program_, false, true));

  const std::string protocol = Protocol();
  // The protocol is that of the second pass, which made the folder anew.
  EXPECT_NE(protocol.find("Neu erstellte Ordner: 1\r\n"), std::string::npos) << protocol;
  EXPECT_NE(protocol.find("(Durchgang 2 von 3)"), std::string::npos) << protocol;
  EXPECT_EQ(ReadWholeFile(CacheHost("daten/a.dll")), "a");
  EXPECT_EQ(ReadWholeFile(CacheHost("daten/b.dll")), "bb");
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
}

// A look after a pass that cannot list a folder has not seen the source:
// it counts as a difference, never as a source that settled.
struct FailingLookCase {
  const char* name;
  int looksFailing;
  bool succeeds;
  const char* lastPassLine;  // the protocol is that of the last pass
};
void PrintTo(const FailingLookCase& c, std::ostream* os) { *os << c.name; }

class FailingLook : public CacheUpdateTest, public testing::WithParamInterface<FailingLookCase> {};

TEST_P(FailingLook, CountsAsADifference) {
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  FlickeringFileSystem fs;
  fs.failInLooks = "daten\\";
  fs.looksFailing = GetParam().looksFailing;
  EXPECT_EQ(RunCacheUpdate(window_, program_, false, true), GetParam().succeeds);

  const std::string protocol = Protocol();
  EXPECT_NE(protocol.find(GetParam().lastPassLine), std::string::npos) << protocol;
  EXPECT_EQ(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"), !GetParam().succeeds);
  EXPECT_EQ(InfoFile().rfind(GetParam().succeeds ? "Lokaler Cache wurde aktualisiert."
                                                 : "Fehler beim Aktualisieren!",
                             0),
            0u)
      << InfoFile();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingLook,
                         testing::Values(FailingLookCase{"Once", 1, true, "(Durchgang 2 von 3)"},
                                         FailingLookCase{"Always", -1, false,
                                                         "(Durchgang 3 von 3)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A source that stays as it is gets no second look in the protocol.
TEST_F(CacheUpdateTest, AnUnchangedSourceIsSynchronisedOnce) {
  MirrorCache();
  install_.AddFile(kFolder + "tv_version.txt", "2024.3.5.1");
  EXPECT_TRUE(RunCacheUpdate(window_, program_, false, true));
  EXPECT_EQ(Protocol().find("Quellordner"), std::string::npos) << Protocol();
  EXPECT_EQ(window_.statuses, (std::vector<std::string>{kUpdating, ""}));
}

// --- Recreation ------------------------------------------------------------

struct RecreateCase {
  const char* name;
  unsigned failingOperation;  // kFoDelete: the clearing, kFoCopy: the copy
  FsAction action;
  bool result;
  bool failed;  // lock file left, failure recorded
};
void PrintTo(const RecreateCase& c, std::ostream* os) { *os << c.name; }

class Recreation : public CacheUpdateTest, public testing::WithParamInterface<RecreateCase> {};

TEST_P(Recreation, ClearingAndCopyDecideTheOutcome) {
  const RecreateCase& c = GetParam();
  MirrorCache();
  FaultyFileSystem fs;
  fs.hook = [&](const FsCall& call) {
    const bool content = EndsWith(call.source, "\\*.*");
    return call.op == FsOp::kShellFileOperation && content &&
                   call.operation == c.failingOperation
               ? c.action
               : FsAction::kPass;
  };
  EXPECT_EQ(RunCacheUpdate(window_, program_, true, true), c.result);

  EXPECT_EQ(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"), c.failed);
  const std::string info = InfoFile();
  EXPECT_EQ(info.substr(0, info.find("\r\n")),
            c.failed ? "Fehler beim Aktualisieren!" : "Lokaler Cache wurde aktualisiert.");
  EXPECT_NE(info.find("Dateien:    Alle\r\n"), std::string::npos);
  EXPECT_EQ(window_.statuses, (std::vector<std::string>{kClearing, kReloading, ""}));
  EXPECT_FALSE(window_.updating);
  EXPECT_FALSE(window_.busy);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Recreation,
    testing::Values(
        RecreateCase{"BothSucceed", 0, FsAction::kPass, true, false},
        // Leftovers make the run unsuccessful, but it did not fail.
        RecreateCase{"ClearingFails", platform::kFoDelete, FsAction::kFail, false, false},
        RecreateCase{"ClearingRaises", platform::kFoDelete, FsAction::kThrow, false, true},
        RecreateCase{"CopyFails", platform::kFoCopy, FsAction::kFail, false, true},
        RecreateCase{"CopyRaisesAnyError", platform::kFoCopy, FsAction::kThrowOther, false,
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Early exits and exceptions --------------------------------------------

// The files and bytes the program's folder holds, counted by the rules
// the copy follows: regular files, linked folders entered.
TransferProgress FolderTotals(const std::string& host) {
  TransferProgress total;
  namespace fs = std::filesystem;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(
           host, fs::directory_options::follow_directory_symlink)) {
    if (!entry.is_regular_file()) continue;
    ++total.filesTotal;
    total.bytesTotal += static_cast<int64_t>(entry.file_size());
  }
  return total;
}

// Both kinds of update run report files and bytes only while they run,
// never going back, and end at the totals of the program's folder: a
// recreation by its copy, a synchronisation with the files it did not need
// to copy counted too, a linked folder in both; a file whose first copy
// failed counts once that attempt ended, so that the figures still end at
// the totals when the retry pass copies it.
TEST_F(CacheUpdateTest, ProgressFiguresAddUpToTheTotals) {
  for (int i = 0; i < 60; ++i)
    install_.AddFile(kFolder + "teil" + std::to_string(i % 4) + "\\d" + std::to_string(i),
                     std::string(static_cast<size_t>(i) * 1000 + 7, 'x'));
  const std::string folder = platform::ToHostPath(install_.Win(kFolder)).value();
  std::filesystem::create_directory_symlink("teil1", folder + "verknuepft");
  const TransferProgress totals = FolderTotals(folder);
  ASSERT_EQ(totals.filesTotal, 4 + 60 + 15);

  for (const char* run : {"recreation", "synchronisation", "first copy failing"}) {
    SCOPED_TRACE(run);
    const bool recreate = run == std::string("recreation");
    std::optional<FaultyFileSystem> fs;
    if (!recreate) {
      install_.AddFile(kFolder + "teil2\\d2", run + std::string(" changed"));
      install_.AddFile(kFolder + "daten\\a.dll", run + std::string(" changed as well"));
    }
    if (run == std::string("first copy failing")) {
      fs.emplace();
      fs->FailOn(FsOp::kShellFileOperation, "a.dll", FsAction::kFail, 1);
    }
    window_.transfers.clear();
    ASSERT_TRUE(RunCacheUpdate(window_, program_, recreate, true));
    if (fs) EXPECT_NE(Protocol().find("Dateien wiederholt kopiert: 1\r\n"), std::string::npos);
    ASSERT_FALSE(window_.transfers.empty());
    EXPECT_FALSE(window_.transferOutsideRun);
    const TransferProgress expected = FolderTotals(folder);
    for (size_t i = 0; i < window_.transfers.size(); ++i) {
      const TransferProgress& t = window_.transfers[i];
      EXPECT_EQ(t.filesTotal, expected.filesTotal);
      EXPECT_EQ(t.bytesTotal, expected.bytesTotal);
      if (i == 0) continue;
      EXPECT_GE(t.filesDone, window_.transfers[i - 1].filesDone);
      EXPECT_GE(t.bytesDone, window_.transfers[i - 1].bytesDone);
    }
    EXPECT_EQ(window_.transfers.back().filesDone, expected.filesTotal);
    EXPECT_EQ(window_.transfers.back().bytesDone, expected.bytesTotal);
  }
}

TEST_F(CacheUpdateTest, MissingFoldersEndTheRunAtOnce) {
  EXPECT_FALSE(RunCacheUpdate(window_, install_.Win("Fehlt\\Tavelin_Zelvat.exe"), false, true));
  {
    FaultyFileSystem fs;
    fs.FailOn(FsOp::kMakeFolder);
    EXPECT_FALSE(RunCacheUpdate(window_, program_, false, true));
  }
  EXPECT_FALSE(InCache(""));
  EXPECT_TRUE(window_.statuses.empty());
  EXPECT_EQ(window_.events,
            (std::vector<std::string>{"updating:true", "cursor:busy", "updating:false",
                                      "cursor:default", "updating:true", "cursor:busy",
                                      "updating:false", "cursor:default"}));
}

struct NestedCase {
  const char* name;
  const char* programFolder;  // on drive C
  const char* link;           // a link to the cache folder (below the temporary root), or nullptr
};
void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }

class ProgramInsideTheCache : public CacheUpdateTest,
                              public testing::WithParamInterface<NestedCase> {};

// A launcher started from its own cache folder would delete its program.
TEST_P(ProgramInsideTheCache, IsNeverUpdated) {
  const NestedCase& c = GetParam();
  ASSERT_TRUE(CreateFolder(kCache));
  if (c.link)
    std::filesystem::create_directory_symlink(CacheHost(), install_.root().host(c.link));
  const std::string folder = std::string("C:\\") + c.programFolder;
  const std::string host = platform::ToHostPath(folder).value();
  std::filesystem::create_directories(host);
  testing_support::WriteProgramFixture(host + "/Tavelin_Zelvat.exe", "2024.3.5.0", "Tavelin");
  install_.root().Write("Lokal/Tavelin Zelvat Cache/daten/a.dll", "a");
  const std::string program = folder + "\\Tavelin_Zelvat.exe";

  EXPECT_FALSE(RunCacheUpdate(window_, program, true, true));
  EXPECT_FALSE(RunCacheUpdate(window_, program, false, true));
  SetArgs({"/updatecache"});
  EXPECT_EQ(CheckCache(window_, program, true), "");

  EXPECT_TRUE(std::filesystem::exists(host + "/Tavelin_Zelvat.exe"));
  EXPECT_TRUE(InCache("daten/a.dll"));
  EXPECT_FALSE(InCache("Cache_Sperrdatei_Tavelin_Zelvat.txt"));
  EXPECT_FALSE(InCache("Cache_Information_Tavelin_Zelvat.txt"));
  EXPECT_TRUE(window_.statuses.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramInsideTheCache,
    testing::Values(NestedCase{"CacheFolderItself", "Lokal\\Tavelin Zelvat Cache", nullptr},
                    NestedCase{"BelowTheCacheFolder", "Lokal\\Tavelin Zelvat Cache\\daten",
                               nullptr},
                    NestedCase{"ThroughALink", "Schule\\Verweis", "Schule/Verweis"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheUpdateTest, CursorAndFlagAreRestoredAfterAnException) {
  MirrorCache();
  WriteInCache("Cache_Information_Tavelin_Zelvat.txt", "alt");
  FaultyFileSystem fs;
  fs.FailOn(FsOp::kShellFileOperation, "Cache_Information", FsAction::kThrow);
  EXPECT_THROW(RunCacheUpdate(window_, program_, false, true), Exception);
  EXPECT_FALSE(window_.updating);
  EXPECT_FALSE(window_.busy);
  EXPECT_EQ(window_.events.back(), "cursor:default");
}

// --- Synchroniser run ------------------------------------------------------

TEST_F(CacheUpdateTest, SynchronizeCacheSummarisesTheRun) {
  ASSERT_TRUE(CreateFolder(kCache));
  std::string summary = "vorher";
  EXPECT_TRUE(SynchronizeCache(window_, install_.Win(kFolder), kCache, false, summary));
  EXPECT_EQ(summary, "4 von 4");
  EXPECT_FALSE(InCache("Cache_Protokoll.txt"));
  EXPECT_FALSE(window_.captions.empty());

  // A synchroniser that raises leaves the summary as it was.
  WriteInCache("Cache_Protokoll.txt", "alt");
  FaultyFileSystem fs;
  fs.FailOn(FsOp::kShellFileOperation, "Cache_Protokoll.txt", FsAction::kThrow);
  EXPECT_THROW(SynchronizeCache(window_, install_.Win(kFolder), kCache, true, summary), Exception);
  EXPECT_EQ(summary, "4 von 4");
}

// --- Texts of the manual cache commands -------------------------------------

TEST(CacheCommandTexts, VerbFollowsTheCommand) {
  EXPECT_EQ(CacheCommandSuccessText(true), "Lokaler Cache wurde erfolgreich neu erstellt.");
  EXPECT_EQ(CacheCommandSuccessText(false), "Lokaler Cache wurde erfolgreich aktualisiert.");
  EXPECT_EQ(CacheCommandFailureText(true),
            "Lokaler Cache konnte nicht neu erstellt werden.\r\n"
            "Versichern Sie sich, dass keine Fehlermeldung mehr geöffnet ist und probieren Sie "
            "es erneut. Tritt der Fehler erneut auf, wenden Sie sich an den IT-Support Ihrer "
            "Schule.");
  EXPECT_EQ(CacheCommandFailureText(false).substr(0, 49),
            "Lokaler Cache konnte nicht aktualisiert werden.\r\n");
  EXPECT_EQ(CacheReloadStatusText(false), "Cache erfolgreich aktualisiert.");
}

}  // namespace
