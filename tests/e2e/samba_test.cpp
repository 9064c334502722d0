// The launcher's cache and tavelin-sync against a program folder on a real
// SMB server, reached through a user-space mount (smbnetfs), as on a Linux
// desktop of a school: mirroring, the server's changes, case-only renames,
// a server that stalls or goes away during a run, an administrator who
// replaces files while a run copies them, and a program that the share
// shows without execute bits.
//
// The launcher itself cannot be started from such a share; its update run
// is called here as the start calls it, with a window double.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/mCacheUpdate.h"
#include "platform/pathmap.h"
#include "testing/FixedLocale.h"
#include "testing/Installation.h"
#include "testing/LauncherRun.h"
#include "testing/ProgramFixture.h"
#include "testing/RecordingWindow.h"
#include "testing/SambaShare.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ReadWholeFile;
using testing_support::SambaShare;

const QString kTool = QStringLiteral(TAVELIN_BUILD_DIR "/tavelin-sync");
const char* const kProtocol = "Cache_Protokoll.txt";
const char* const kLockFile = "Cache_Sperrdatei_Tavelin_Zelvat.txt";
const char* const kInfoFile = "Cache_Information_Tavelin_Zelvat.txt";
const std::string kCacheWin = "C:\\Lokal\\Tavelin Zelvat Cache\\";

// Bound of a tool run; a run that takes longer has hung.
constexpr int kRunMs = 120000;

using TreeMap = std::map<std::string, std::string>;

/// Every entry below `top`: "dir", or "file", the size, a hash of the
/// content and the last-write time. The three text files of a cache folder
/// at the top are left out.
TreeMap Tree(const std::string& top) {
  TreeMap result;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = it->path().lexically_relative(top).string();
    if (rel == kProtocol || rel == kLockFile || rel == kInfoFile) continue;
    if (it->is_directory()) {
      result[rel] = "dir";
      continue;
    }
    const std::string content = ReadWholeFile(it->path().string());
    result[rel] = "file " + std::to_string(content.size()) + " " +
                  std::to_string(std::hash<std::string>()(content)) + " " +
                  std::to_string(fs::last_write_time(it->path(), ec).time_since_epoch().count());
  }
  if (ec) result["(error)"] = ec.message();
  return result;
}

/// Whether the mount shows the server's tree: the same entries, contents
/// and last-write times. The server keeps nanoseconds, the share shows them
/// in steps of 100.
bool ShowsTheServer(const TreeMap& mounted, const TreeMap& server) {
  if (mounted.size() != server.size()) return false;
  for (auto m = mounted.begin(), s = server.begin(); m != mounted.end(); ++m, ++s) {
    if (m->first != s->first) return false;
    if (m->second == s->second) continue;
    const size_t mt = m->second.rfind(' ');
    const size_t st = s->second.rfind(' ');
    if (mt == std::string::npos || st == std::string::npos ||
        m->second.compare(0, mt, s->second, 0, st) != 0)
      return false;
    const long long diff = std::stoll(m->second.substr(mt + 1)) - std::stoll(s->second.substr(st + 1));
    if (diff <= -100 || diff >= 100) return false;
  }
  return true;
}

/// The entries in which two trees differ, one a line; empty when none.
std::string Differences(const TreeMap& got, const TreeMap& expected) {
  std::string text;
  for (const auto& [name, entry] : got) {
    const auto other = expected.find(name);
    if (other == expected.end())
      text += "surplus: " + name + "\n";
    else if (other->second != entry)
      text += "differs: " + name + " (" + entry + " instead of " + other->second + ")\n";
  }
  for (const auto& [name, entry] : expected)
    if (!got.count(name)) text += "missing: " + name + "\n";
  return text;
}

/// The line of a tool run's printed summary that begins with `key`, such as
/// "Aktualisierte Dateien: "; "(missing)" when there is none.
std::string Summary(const std::string& out, const std::string& key) {
  const size_t at = out.find("\n" + key);
  if (at == std::string::npos) return "(missing)";
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// A window double whose progress calls can act on the server during a run.
class HookedWindow : public testing_support::RecordingWindow {
 public:
  std::function<void(const TransferProgress&)> onTransfer;
  void SetTransfer(const TransferProgress& progress) override {
    RecordingWindow::SetTransfer(progress);
    if (onTransfer) onTransfer(progress);
  }
};

// Ends a run that waits on the mount for good. smbnetfs may never answer
// requests that were under way when the server went away; after `seconds`
// the client is killed, which makes them fail. The run must then end by
// itself: a run still going after another `seconds` has hung, and the test
// process ends.
class Watchdog {
 public:
  Watchdog(SambaShare& share, int seconds)
      : thread_([this, &share, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) return;
          share.KillClient();
          if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) return;
          std::fprintf(stderr, "the update run did not end after the mount was taken away\n");
          std::abort();
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;
};

class SambaTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = SambaShare::SkipReason(); !reason.empty())
      GTEST_SKIP() << reason;
    testing_support::EnsureCoreApplication();
    ASSERT_TRUE(fs::exists(kTool.toStdString())) << "build tavelin-sync first";
    const std::string error = share_.Start();
    ASSERT_EQ(error, "");
    install_.root().MakeDir("Lokal");
    install_.root().Write("draussen/bleibt.txt", "neben dem Cache");
    install_.AddFile("Tavelin Zelvat.ini", "[path]\r\nlocalcache=C:\\Lokal\r\n");
  }

  // The program folder on the server: the program with its version file,
  // 16 folders of 12 files of up to 24 KB, two larger files, names with
  // umlauts, and a folder Modul03 and a file Vorlagen/Datei005.bin to be
  // renamed.
  void MakeServerTree() {
    fs::create_directories(share_.ServerFolder("Zelvatversion"));
    testing_support::WriteProgramFixture(Server("Tavelin_Zelvat.exe"), "2024.3.5.0", "Tavelin");
    Write("tv_version.txt", "2024.3.5");
    for (int folder = 0; folder < 16; ++folder)
      for (int file = 0; file < 12; ++file)
        Write("Teil" + std::to_string(folder) + "/Datei" + std::to_string(file) + ".dat",
              std::string(static_cast<size_t>((folder * 12 + file) * 131 % 24000),
                          static_cast<char>('a' + file)));
    Write("Gross/Bibliothek.dll", std::string(2 << 20, 'g'));
    Write("Gross/Hilfe.chm", std::string(1 << 20, 'h'));
    Write("Übersicht/Änderungen.txt", "Neu in dieser Version");
    Write("Modul03/Datei005.bin", "modul");
    Write("Modul03/Unter/Teil.bin", "unter");
    Write("Vorlagen/Datei005.bin", "vorlage");
  }

  std::string Server(const std::string& relative) const {
    return share_.ServerFolder("Zelvatversion/" + relative);
  }
  void Write(const std::string& relative, const std::string& content) const {
    const fs::path path = Server(relative);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  std::string Mounted() const { return share_.Mounted("Zelvatversion"); }
  std::string Program() const {
    return platform::ToWindowsPath(Mounted() + "/Tavelin_Zelvat.exe");
  }
  std::string Cache(const std::string& name = "") const {
    return install_.root().host("Lokal/Tavelin Zelvat Cache" + (name.empty() ? "" : "/" + name));
  }
  std::string Target() const { return install_.root().host("ziel"); }

  /// The share as the mount shows it, once it shows the server's folder as
  /// it is (names, contents and times): the client keeps what it saw,
  /// attributes apart from contents, for about a second. A run that looks
  /// within that second cannot see a change that keeps a file's size.
  TreeMap MountedTree() const {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    const TreeMap server = Tree(share_.ServerFolder("Zelvatversion"));
    for (;;) {
      TreeMap mounted = Tree(Mounted());
      if (ShowsTheServer(mounted, server)) return mounted;
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the mount does not show the server's folder:\n"
                      << Differences(mounted, server);
        return mounted;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  void WaitUntilMountShowsTheServer() const { MountedTree(); }

  /// The target mirrors the share exactly: names (letter case included),
  /// folders, contents and last-write times.
  void ExpectMirror(const std::string& target) const {
    EXPECT_EQ(Differences(Tree(target), MountedTree()), "") << "in " << target;
  }

  /// The update run's outcome as its files show it: failed (lock file kept,
  /// failure recorded) or successful.
  bool RunFailedByItsFiles() const {
    const std::string info = ReadWholeFile(Cache(kInfoFile));
    const bool failed = info.rfind("Fehler beim Aktualisieren!", 0) == 0;
    EXPECT_TRUE(failed || info.rfind("Lokaler Cache wurde aktualisiert.", 0) == 0) << info;
    EXPECT_EQ(fs::exists(Cache(kLockFile)), failed);
    return failed;
  }

  static QProcess& StartTool(QProcess& tool, const std::string& source, const std::string& target) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TAVELIN_DRIVES");
    tool.setProcessEnvironment(env);
    tool.start(kTool, {QString::fromStdString(source), QString::fromStdString(target)});
    EXPECT_TRUE(tool.waitForStarted());
    return tool;
  }
  testing_support::ProgramRun Tool() const {
    QProcess tool;
    StartTool(tool, Mounted(), Target());
    EXPECT_TRUE(tool.waitForFinished(kRunMs)) << "tavelin-sync did not end";
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            tool.readAllStandardOutput().toStdString(), tool.readAllStandardError().toStdString()};
  }

  // Destroyed in reverse order: the mount goes before the folders.
  testing_support::Installation install_;
  testing_support::FixedLocale locale_{','};
  HookedWindow window_;
  SambaShare share_;
};

// The tool and the update run mirror the share; a second run copies
// nothing, and the files changed on the server are copied, and only they.
TEST_F(SambaTest, MirrorsTheShareAndCopiesWhatTheServerChanged) {
  MakeServerTree();
  WaitUntilMountShowsTheServer();
  const int files = 2 + 16 * 12 + 2 + 1 + 2 + 1;

  testing_support::ProgramRun run = Tool();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Summary(run.out, "Anzahl Dateien: "), "Anzahl Dateien: " + std::to_string(files));
  ExpectMirror(Target());
  run = Tool();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Summary(run.out, "Aktualisierte Dateien: "), "Aktualisierte Dateien: 0");

  // The first start fills the new cache folder and runs from it.
  EXPECT_EQ(CheckCache(window_, Program(), true), kCacheWin + "Tavelin_Zelvat.exe");
  ExpectMirror(Cache());
  EXPECT_FALSE(RunFailedByItsFiles());

  // About 5 % of the files change on the server (another size each).
  for (int folder = 0; folder < 10; ++folder)
    Write("Teil" + std::to_string(folder) + "/Datei" + std::to_string(folder % 12) + ".dat",
          "neu " + std::to_string(folder));
  WaitUntilMountShowsTheServer();
  run = Tool();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Summary(run.out, "Aktualisierte Dateien: "), "Aktualisierte Dateien: 10");
  ExpectMirror(Target());
  // The update run copies them and the program, which it deletes first.
  ASSERT_TRUE(RunCacheUpdate(window_, Program(), false, true));
  EXPECT_NE(ReadWholeFile(Cache(kInfoFile))
                .find("Dateien:    11 von " + std::to_string(files) + "\r\n"),
            std::string::npos)
      << ReadWholeFile(Cache(kInfoFile));
  ExpectMirror(Cache());
}

// The administrator renames a folder and a file on the server changing only
// the letter case. On this machine's case-sensitive disk the old and the
// new name are two entries: the old one is surplus.
TEST_F(SambaTest, CaseOnlyRenamesOnTheServerAreMirrored) {
  MakeServerTree();
  WaitUntilMountShowsTheServer();
  ASSERT_EQ(Tool().exitCode, 0);
  ASSERT_NE(CheckCache(window_, Program(), true), "");

  fs::rename(Server("Modul03"), Server("modul03"));
  fs::rename(Server("Vorlagen/Datei005.bin"), Server("Vorlagen/datei005.bin"));
  WaitUntilMountShowsTheServer();

  const testing_support::ProgramRun run = Tool();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectMirror(Target());
  EXPECT_TRUE(RunCacheUpdate(window_, Program(), false, true));
  ExpectMirror(Cache());
  EXPECT_FALSE(fs::exists(Cache("Modul03")));
  EXPECT_FALSE(fs::exists(Cache("Vorlagen/Datei005.bin")));
}

// An administrator puts a new version on the server while an update run
// copies the old one: the files of one folder and a large file are
// rewritten in place, after the run has looked at them. The run must not
// end with a cache of old and new files that passes for up to date: it
// copies the changes in another pass, or it fails.
TEST_F(SambaTest, FilesReplacedDuringARunNeverLeaveAMixedCacheJudgedUpToDate) {
  MakeServerTree();
  WaitUntilMountShowsTheServer();
  ASSERT_NE(CheckCache(window_, Program(), true), "");
  // The run has to copy half of the files again.
  for (int folder = 0; folder < 8; ++folder)
    for (int file = 0; file < 12; ++file)
      Write("Teil" + std::to_string(folder) + "/Datei" + std::to_string(file) + ".dat",
            "Version 1 " + std::to_string(file));
  // Each new version file has another size: a file rewritten with the same
  // size within a few seconds keeps a time stamp that counts as the same
  // (two-second steps, one step apart allowed), and no look can tell it
  // from its copy.
  Write("tv_version.txt", "2024.3.16");
  WaitUntilMountShowsTheServer();

  bool replaced = false;
  window_.onTransfer = [&](const TransferProgress& progress) {
    if (replaced || progress.filesDone < 30) return;
    replaced = true;
    for (int file = 0; file < 12; ++file) Write("Teil7/Datei" + std::to_string(file) + ".dat", "Version 2");
    Write("Gross/Bibliothek.dll", std::string(3 << 19, '2'));
    Write("tv_version.txt", "2024.3.207");
    WaitUntilMountShowsTheServer();
  };
  const bool result = RunCacheUpdate(window_, Program(), false, true);
  window_.onTransfer = nullptr;
  ASSERT_TRUE(replaced);
  const bool failed = RunFailedByItsFiles();
  EXPECT_EQ(result, !failed);
  const std::string protocol = ReadWholeFile(Cache(kProtocol));
  RecordProperty("update run", failed ? "failed" : "mirrored");
  if (!failed) ExpectMirror(Cache());
  // Whether the first pass already took the new files depends on which
  // copies were still under way when they changed; when it did not, only
  // another pass put them right.
  RecordProperty("passes",
                 protocol.find("Quellordner während der Aktualisierung geändert: erneut abgeglichen") ==
                         std::string::npos
                     ? "1"
                     : "more");
  // The next start puts it right.
  EXPECT_EQ(CheckCache(window_, Program(), true), kCacheWin + "Tavelin_Zelvat.exe");
  ExpectMirror(Cache());
}

// The server stalls for 10 s or goes away while a run copies. The run ends
// by itself, failed or with an exact mirror, never successful with a part;
// once the server is back, the next run puts the target right. Nothing
// outside the target changes.
struct TroubleCase {
  const char* name;
  bool kill;  // the server goes away; else it stalls for 10 s
};
void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

class ServerTrouble : public SambaTest, public testing::WithParamInterface<TroubleCase> {
 protected:
  // Stops or kills the server; a stalled one continues after 10 s.
  void Trouble() {
    if (GetParam().kill) {
      share_.KillServer();
      return;
    }
    share_.Pause();
    resume_ = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      share_.Resume();
    });
  }
  void AfterTrouble() {
    if (resume_.joinable()) resume_.join();
    if (share_.ClientKilled()) RecordProperty("smbnetfs", "hung, killed");
    if (GetParam().kill) {
      ASSERT_EQ(share_.RestartServer(), "");
    } else if (share_.ClientKilled()) {
      ASSERT_EQ(share_.RestartClient(), "");
    }
  }
  void TearDown() override {
    if (resume_.joinable()) resume_.join();
  }

  std::thread resume_;
};

TEST_P(ServerTrouble, TheRunEndsFailedOrMirroredAndTheNextPutsItRight) {
  MakeServerTree();
  WaitUntilMountShowsTheServer();
  const auto outside = Tree(install_.root().host("draussen"));
  const auto server = Tree(share_.ServerFolder());

  // tavelin-sync, held while the trouble begins after a third of its copies.
  {
    QProcess tool;
    StartTool(tool, Mounted(), Target());
    const std::string protocol = Target() + "/" + kProtocol;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    bool held = false;
    while (!held && tool.state() != QProcess::NotRunning && Clock::now() < deadline) {
      const std::string text = ReadWholeFile(protocol);
      size_t copies = 0;
      for (size_t at = 0; (at = text.find("Datei kopieren: ", at)) != std::string::npos; ++at) ++copies;
      if (copies >= 70) {
        ::kill(static_cast<pid_t>(tool.processId()), SIGSTOP);
        held = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    ASSERT_TRUE(held) << "tavelin-sync ended before a third of its copies";
    Trouble();
    ::kill(static_cast<pid_t>(tool.processId()), SIGCONT);
    if (!tool.waitForFinished(kRunMs / 2)) {
      share_.KillClient();
      ASSERT_TRUE(tool.waitForFinished(kRunMs / 2)) << "tavelin-sync did not end";
    }
    const std::string out = tool.readAllStandardOutput().toStdString();
    RecordProperty("tool", tool.exitCode() == 0 ? "mirrored" : "failed");
    if (tool.exitCode() == 0)
      ExpectMirror(Target());
    else
      EXPECT_EQ(tool.exitCode(), 1) << out << tool.readAllStandardError().toStdString();
    AfterTrouble();
  }
  testing_support::ProgramRun run = Tool();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectMirror(Target());

  // The launcher's update run into an empty cache folder.
  ASSERT_TRUE(fs::create_directories(Cache()));
  bool troubled = false;
  window_.onTransfer = [&](const TransferProgress& progress) {
    if (troubled || progress.filesDone < 70) return;
    troubled = true;
    Trouble();
  };
  bool result = false;
  {
    const Watchdog watchdog(share_, kRunMs / 2000);
    result = RunCacheUpdate(window_, Program(), false, true);
  }
  window_.onTransfer = nullptr;
  ASSERT_TRUE(troubled);
  AfterTrouble();
  const bool failed = RunFailedByItsFiles();
  RecordProperty("update run", failed ? "failed" : "mirrored");
  EXPECT_EQ(result, !failed) << ReadWholeFile(Cache(kProtocol));
  if (!failed) ExpectMirror(Cache());
  EXPECT_EQ(CheckCache(window_, Program(), true), kCacheWin + "Tavelin_Zelvat.exe");
  ExpectMirror(Cache());

  EXPECT_EQ(Tree(install_.root().host("draussen")), outside);
  EXPECT_EQ(Tree(share_.ServerFolder()), server);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerTrouble,
                         testing::Values(TroubleCase{"ServerStalls", false},
                                         TroubleCase{"ServerGoesAway", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The share shows every file without execute bits, and the cache copy
// keeps that: the launcher fails to start it, and names the likely cause on
// its error output besides its box.
TEST_F(SambaTest, AProgramWithoutExecuteBitsIsNotStartedAndTheErrorOutputSaysWhy) {
  testing_support::LauncherInstallation launcher;
  ASSERT_TRUE(launcher.AddProgram("Zelvatversion/Tavelin_Zelvat.exe", "2026.1.0.0"));
  launcher.WriteSettings(true);
  fs::rename(launcher.Install("Zelvatversion"), share_.ServerFolder("Zelvatversion"));
  WaitUntilMountShowsTheServer();
  fs::create_directory_symlink(Mounted(), launcher.Install("Zelvatversion"));

  launcher.Start();
  const std::string expected =
      "Tavelin Zelvat: cannot start 'L:\\Tavelin Zelvat Cache\\Tavelin_Zelvat.exe': the file has "
      "no execute permission";
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (launcher.ErrorOutput().find(expected) == std::string::npos && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string errors = launcher.ErrorOutput();
  EXPECT_NE(errors.find(expected), std::string::npos) << errors;
  EXPECT_NE(errors.find("file_mode=0755"), std::string::npos) << errors;
  EXPECT_TRUE(launcher.Starts().empty());
  // The launcher waits on its box; the installation ends it.
}

}  // namespace
