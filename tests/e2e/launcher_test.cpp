// The launcher binary, build/Tavelin Zelvat, on temporary installations:
// which program it starts with which parameter text, how it ends, and what
// it makes of the cache folder, including runs that overlap or are killed.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/windowmessages.h"
#include "testing/LauncherRun.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LauncherInstallation;
using testing_support::ReadWholeFile;
using testing_support::RecordedStart;
using testing_support::TreeContents;

const char* const kProtocol = "Cache_Protokoll.txt";
const char* const kLockFile = "Cache_Sperrdatei_Tavelin_Zelvat.txt";
const char* const kInfoFile = "Cache_Information_Tavelin_Zelvat.txt";
const std::vector<std::string> kCacheFiles = {kProtocol, kLockFile, kInfoFile};

// Bounds for waiting; a launcher that keeps running past them has failed.
constexpr int kEndMs = 30000;

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::EnsureCoreApplication(); }

  // A program folder with a version file and a few data files below it.
  void AddProgramFolder(const std::string& folder, const std::string& version, int dataFiles = 3) {
    ASSERT_TRUE(inst_.AddProgram(folder + "/Tavelin_Zelvat.exe", version));
    std::ofstream(inst_.Install(folder + "/tv_version.txt"), std::ios::binary) << version << "\r\n";
    for (int i = 0; i < dataFiles; ++i) {
      const fs::path file =
          inst_.Install(folder + "/Daten/Teil" + std::to_string(i % 7) + "/Datei" +
                        std::to_string(i) + ".txt");
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << std::string(1000 + i % 5000, 'a' + i % 26);
    }
  }

  // One start without parameters that must end on the program's close
  // message; returns what the program recorded.
  RecordedStart StartAndEnd(const QStringList& arguments = {}) {
    const size_t before = inst_.Starts().size();
    QProcess& launcher = inst_.Start(arguments);
    EXPECT_TRUE(LauncherInstallation::WaitForEnd(launcher, kEndMs)) << "the launcher did not end";
    EXPECT_EQ(launcher.exitCode(), 0);
    EXPECT_TRUE(inst_.WaitForStarts(before + 1, 10000));
    const std::vector<RecordedStart> starts = inst_.Starts();
    if (starts.size() != before + 1) {
      ADD_FAILURE() << "expected one more started program, have " << starts.size() - before;
      return {};
    }
    return starts.back();
  }

  std::string Cache(const std::string& name = "") const {
    return name.empty() ? inst_.CacheFolder() : inst_.CacheFolder() + "/" + name;
  }

  // The cache copy of the program was started, from a cache that holds
  // exactly the program folder `folder` besides its three text files, with
  // the handshake of a start without parameters of the launcher's own:
  // /STARTEXE: first, then /HWND: and /WMSG:.
  void ExpectStartFromCache(const RecordedStart& start, const std::string& folder) const {
    EXPECT_EQ(start.exe, Cache("Tavelin_Zelvat.exe"));
    EXPECT_EQ(TreeContents(Cache(), kCacheFiles), TreeContents(inst_.Install(folder)));
    EXPECT_EQ(start.answer, "sent");
    ASSERT_EQ(start.args.size(), 3u);
    EXPECT_EQ(start.args[0], "/STARTEXE:" + LauncherInstallation::LauncherWindowsPath());
    EXPECT_EQ(start.args[1].rfind("/HWND:", 0), 0u) << start.args[1];
    EXPECT_EQ(start.args[2].rfind("/WMSG:", 0), 0u) << start.args[2];
  }

  LauncherInstallation inst_;
};

TEST_F(LauncherTest, NewestVersionGetsTheParameterTextAndTheCloseMessageEndsTheLauncher) {
  ASSERT_TRUE(inst_.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
  ASSERT_TRUE(inst_.AddProgram("Zelvatversion_B/Tavelin_Zelvat.exe", "2026.3.0.0"));
  ASSERT_TRUE(inst_.AddProgram("Zelvatversion_C/Tavelin_Zelvat.exe", "2026.2.9.0"));
  // The program does not answer; the test sends the close message instead.
  QProcess& launcher = inst_.Start({"report.txt", "/nocache", "-x", "/startlog"},
                                   {"TAVELIN_RECORD_ANSWER=no"});
  ASSERT_TRUE(inst_.WaitForStarts(1, kEndMs));
  const RecordedStart start = inst_.Starts().at(0);
  EXPECT_EQ(start.exe, inst_.Install("Zelvatversion_B/Tavelin_Zelvat.exe"));
  EXPECT_EQ(start.cwd, inst_.Install());
  ASSERT_EQ(start.args.size(), 3u);
  EXPECT_EQ(start.args[0], "report.txt -x");
  ASSERT_EQ(start.args[1].rfind("/HWND:", 0), 0u);
  ASSERT_EQ(start.args[2].rfind("/WMSG:", 0), 0u);
  const std::string window = start.args[1].substr(6), message = start.args[2].substr(6);
  const unsigned long messageNumber = std::stoul(message);
  EXPECT_GE(messageNumber, 0xC000ul);
  EXPECT_LE(messageNumber, 0xFFFFul);

  // Without an answer the launcher waits; a wrong message number does not
  // end it, the right one does.
  EXPECT_FALSE(launcher.waitForFinished(500));
  const auto post = [&](const std::string& number) {
    QProcess poster;
    poster.start(QString::fromStdString(testing_support::BuildProgram("tavelin-post-message")),
                 {QString::fromStdString(window), QString::fromStdString(number)});
    EXPECT_TRUE(poster.waitForFinished(10000));
    return poster.exitCode();
  };
  EXPECT_EQ(post(std::to_string(messageNumber == 0xC000 ? 0xC001 : messageNumber - 1)), 0);
  EXPECT_FALSE(launcher.waitForFinished(500));
  EXPECT_EQ(post(message), 0);
  EXPECT_TRUE(LauncherInstallation::WaitForEnd(launcher, kEndMs));
  EXPECT_EQ(launcher.exitCode(), 0);
  EXPECT_EQ(inst_.Starts().size(), 1u);
}

TEST_F(LauncherTest, ZjProgramGetsNoHandshakeAndTheLauncherEndsAtOnce) {
  ASSERT_TRUE(inst_.AddProgram("Anwendung/Programmversion_ZJ/Tavelin_ZJ.exe", "2026.2.0.0"));
  inst_.WriteSettings(true);  // the ZJ program never runs from the cache
  QProcess& launcher = inst_.Start({"Mein Ordner", "/cache"}, {"TAVELIN_RECORD_ANSWER=no"});
  // Nobody sends a close message: the launcher ends by itself.
  EXPECT_TRUE(LauncherInstallation::WaitForEnd(launcher, kEndMs));
  EXPECT_EQ(launcher.exitCode(), 0);
  ASSERT_TRUE(inst_.WaitForStarts(1, 10000));
  const RecordedStart start = inst_.Starts().at(0);
  EXPECT_EQ(start.exe, inst_.Install("Anwendung/Programmversion_ZJ/Tavelin_ZJ.exe"));
  EXPECT_EQ(start.args, std::vector<std::string>{"Mein Ordner"});
  EXPECT_FALSE(fs::exists(Cache()));
}

// Qt looks for its plugins in its own folders and in QT_PLUGIN_PATH's, but
// not beside the launcher, in the installation; the program gets
// QT_PLUGIN_PATH as the launcher got it.
TEST_F(LauncherTest, QtLooksForPluginsOutsideTheInstallation) {
  ASSERT_TRUE(inst_.AddProgram("Anwendung/Programmversion_ZJ/Tavelin_ZJ.exe", "2026.2.0.0"));
  inst_.WriteSettings(false);
  const std::string extra = inst_.root().host("Erweiterungen");
  fs::create_directories(extra);
  QProcess& launcher =
      inst_.Start({}, {"TAVELIN_RECORD_ANSWER=no", "QT_DEBUG_PLUGINS=1",
                       QString::fromStdString("QT_PLUGIN_PATH=" + extra)});
  EXPECT_TRUE(LauncherInstallation::WaitForEnd(launcher, kEndMs));
  ASSERT_TRUE(inst_.WaitForStarts(1, 10000));
  const std::string output = inst_.ErrorOutput();
  const std::string looked = "checking directory path \"";
  EXPECT_NE(output.find(looked + fs::canonical(extra).string() + "/platforms\""), std::string::npos)
      << output;
  EXPECT_EQ(output.find(looked + fs::canonical(inst_.Install()).string()), std::string::npos)
      << output;
  EXPECT_EQ(inst_.Starts().at(0).env, std::vector<std::string>{"QT_PLUGIN_PATH=" + extra});
}

TEST_F(LauncherTest, CacheIsFilledThenUsedAsItIsThenSynchronised) {
  AddProgramFolder("Zelvatversion_B", "2026.2.0.0", 40);
  inst_.WriteSettings(true);

  {
    SCOPED_TRACE("first start: no cache folder yet");
    const RecordedStart start = StartAndEnd();
    ExpectStartFromCache(start, "Zelvatversion_B");
    EXPECT_FALSE(fs::exists(Cache(kLockFile)));
    const std::string info = ReadWholeFile(Cache(kInfoFile));
    EXPECT_EQ(info.rfind("Lokaler Cache wurde aktualisiert.\r\n", 0), 0u) << info;
    EXPECT_NE(info.find("Vorgang:    Cache gesamthaft neu kopieren\r\n"), std::string::npos) << info;
  }
  {
    SCOPED_TRACE("second start: nothing changed");
    const std::string protocol = ReadWholeFile(Cache(kProtocol));
    const std::string info = ReadWholeFile(Cache(kInfoFile));
    const auto infoTime = fs::last_write_time(Cache(kInfoFile));
    const RecordedStart start = StartAndEnd();
    ExpectStartFromCache(start, "Zelvatversion_B");
    // No update run: the information file is untouched and the protocol
    // only got the empty line of a check without reasons.
    EXPECT_EQ(fs::last_write_time(Cache(kInfoFile)), infoTime);
    EXPECT_EQ(ReadWholeFile(Cache(kInfoFile)), info);
    EXPECT_EQ(ReadWholeFile(Cache(kProtocol)), protocol + "\r\n");
  }
  {
    SCOPED_TRACE("third start: the version file changed");
    std::ofstream(inst_.Install("Zelvatversion_B/tv_version.txt"), std::ios::binary)
        << "2026.2.0 Nachtrag\r\n";
    std::ofstream(inst_.Install("Zelvatversion_B/Daten/neu.txt"), std::ios::binary) << "neu";
    fs::remove(inst_.Install("Zelvatversion_B/Daten/Teil0/Datei0.txt"));
    const RecordedStart start = StartAndEnd();
    ExpectStartFromCache(start, "Zelvatversion_B");
    const std::string info = ReadWholeFile(Cache(kInfoFile));
    EXPECT_EQ(info.rfind("Lokaler Cache wurde aktualisiert.\r\n", 0), 0u) << info;
    EXPECT_NE(info.find("Vorgang:    Cache abgleichen\r\n"), std::string::npos) << info;
    EXPECT_NE(ReadWholeFile(Cache(kProtocol))
                  .find("Update notwendig, da Versionsdateien unterschiedlich gross sind: "),
              std::string::npos);
  }
}

// A cache folder that is a link to somebody's documents is never used: the
// program runs from its own folder, the documents stay, and the launcher
// names the folder on standard error for the administrator.
TEST_F(LauncherTest, ACacheFolderThatIsALinkIsNeitherEmptiedNorRunFrom) {
  AddProgramFolder("Zelvatversion_A", "2026.4.0.0");
  inst_.WriteSettings(true);
  const std::string documents = inst_.root().MakeDir("Dokumente2");
  inst_.root().Write("Dokumente2/brief.txt", "Liebe Eltern\n");
  inst_.root().Write("Dokumente2/Unterordner/foto.txt", "Foto\n");
  fs::create_directories(fs::path(Cache()).parent_path());
  fs::create_directory_symlink(documents, Cache());

  QProcess& launcher = inst_.Start();
  ASSERT_TRUE(LauncherInstallation::WaitForEnd(launcher, kEndMs));
  EXPECT_EQ(launcher.exitCode(), 0);
  ASSERT_TRUE(inst_.WaitForStarts(1, 10000));
  EXPECT_EQ(inst_.Starts().at(0).exe, inst_.Install("Zelvatversion_A/Tavelin_Zelvat.exe"));
  EXPECT_EQ(TreeContents(documents), (std::vector<std::pair<std::string, std::string>>{
                                          {"Unterordner/", ""},
                                          {"Unterordner/foto.txt", "Foto\n"},
                                          {"brief.txt", "Liebe Eltern\n"}}));
  const std::string said = inst_.ErrorOutput();
  EXPECT_NE(said.find("'" + Cache() + "' is a symbolic link"), std::string::npos) << said;
}

// In a base folder that others may write to without the sticky bit, another
// user could exchange the cache folder: the cache is not used, and the
// launcher names the base folder on standard error.
TEST_F(LauncherTest, ACacheInABaseFolderOpenToOthersIsNotUsed) {
  AddProgramFolder("Zelvatversion_A", "2026.4.0.0");
  inst_.WriteSettings(true);
  const std::string base = fs::path(Cache()).parent_path().string();
  fs::permissions(base, fs::perms::all);

  const RecordedStart start = StartAndEnd();
  EXPECT_EQ(start.exe, inst_.Install("Zelvatversion_A/Tavelin_Zelvat.exe"));
  EXPECT_FALSE(fs::exists(Cache()));
  const std::string said = inst_.ErrorOutput();
  EXPECT_NE(said.find("Tavelin Zelvat: cache folder not used, the program runs from its own "
                      "folder: '" + base + "' is writable by others without the sticky bit "
                      "(mode 0777)\n"),
            std::string::npos)
      << said;
}

// A passed-on Windows folder with its trailing backslash stays one argument,
// so that the handshake after it reaches the program.
TEST_F(LauncherTest, AFolderArgumentEndingInABackslashKeepsTheHandshake) {
  ASSERT_TRUE(inst_.AddProgram("Zelvatversion_A/Tavelin_Zelvat.exe", "2026.1.0.0"));
  QProcess& launcher = inst_.Start({"S:\\Klassen\\", "/nocache"});
  ASSERT_TRUE(LauncherInstallation::WaitForEnd(launcher, kEndMs));
  ASSERT_TRUE(inst_.WaitForStarts(1, 10000));
  const RecordedStart start = inst_.Starts().at(0);
  ASSERT_EQ(start.args.size(), 3u);
  EXPECT_EQ(start.args[0], "S:\\Klassen\\");
  EXPECT_EQ(start.args[1].rfind("/HWND:", 0), 0u);
  EXPECT_EQ(start.answer, "sent");
}

// The window handle and message number that a start was given, from its
// last two arguments; both empty when they are missing.
std::pair<std::string, std::string> Handshake(const RecordedStart& start) {
  const size_t n = start.args.size();
  if (n < 2 || start.args[n - 2].rfind("/HWND:", 0) != 0 || start.args[n - 1].rfind("/WMSG:", 0) != 0)
    return {};
  return {start.args[n - 2].substr(6), start.args[n - 1].substr(6)};
}

TEST_F(LauncherTest, TwoLaunchersAtTheSameMomentEachGetTheirOwnCloseMessage) {
  AddProgramFolder("Zelvatversion_A", "2026.4.0.0", 400);
  inst_.WriteSettings(true);
  QProcess& first = inst_.Start();
  QProcess& second = inst_.Start();
  // Each program closes the window that started it: both launchers end by
  // themselves. One left waiting is stopped, so the next start finds none.
  for (QProcess* launcher : {&first, &second}) {
    const bool ended = LauncherInstallation::WaitForEnd(*launcher, kEndMs);
    EXPECT_TRUE(ended) << "a launcher did not end";
    if (!ended) launcher->kill();
    launcher->waitForFinished(5000);
    EXPECT_EQ(launcher->exitCode(), 0);
  }
  ASSERT_TRUE(inst_.WaitForStarts(2, 10000));
  const std::vector<RecordedStart> starts = inst_.Starts();
  ASSERT_EQ(starts.size(), 2u);
  // Two windows, two handles; each program got the close message registered
  // for its own window and delivered it.
  for (const RecordedStart& start : starts) {
    const auto [window, message] = Handshake(start);
    ASSERT_FALSE(window.empty()) << testing::PrintToString(start.args);
    EXPECT_EQ(message, std::to_string(platform::RegisterWindowMessage("tv.splashscreen.close_" + window)));
    EXPECT_EQ(start.answer, "sent");
  }
  EXPECT_NE(Handshake(starts[0]).first, Handshake(starts[1]).first);

  // Whatever one run did to the other's, the next start puts the cache right.
  const RecordedStart start = StartAndEnd();
  ExpectStartFromCache(start, "Zelvatversion_A");
  EXPECT_FALSE(fs::exists(Cache(kLockFile)));
}

// Launchers of one user on one cache folder take turns from the cache check
// to the start of the program: started together on an empty cache, every
// one starts its program, none stops on an error box.
TEST_F(LauncherTest, LaunchersStartedTogetherTakeTurnsAtTheCache) {
  AddProgramFolder("Zelvatversion_A", "2026.4.0.0", 200);
  inst_.WriteSettings(true);
  constexpr int kRounds = 20, kLaunchers = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(Cache());
    const size_t before = inst_.Starts().size();
    std::vector<QProcess*> launchers;
    for (int i = 0; i < kLaunchers; ++i) launchers.push_back(&inst_.Start());
    int ended = 0;
    for (QProcess* launcher : launchers) {
      // A launcher on an error box does not end by itself.
      if (LauncherInstallation::WaitForEnd(*launcher, kEndMs) && launcher->exitCode() == 0) ++ended;
      else launcher->kill();
    }
    EXPECT_EQ(ended, kLaunchers);
    ASSERT_TRUE(inst_.WaitForStarts(before + kLaunchers, 10000));
    const std::vector<RecordedStart> starts = inst_.Starts();
    for (size_t i = before; i < starts.size(); ++i) EXPECT_EQ(starts[i].answer, "sent");
    if (HasFailure()) break;
  }
  EXPECT_EQ(TreeContents(Cache(), kCacheFiles), TreeContents(inst_.Install("Zelvatversion_A")));
}

// Kills the launcher as soon as its update run has written the lock file
// and, with `withCopy`, has put the cache copy of the program and its
// version file back: then only the lock file tells the next start that the
// cache is unfinished. True when it killed the launcher; false when the run
// ended first.
bool KillDuringUpdateRun(QProcess& launcher, const std::string& cache, bool withCopy) {
  QDeadlineTimer deadline(kEndMs);
  const std::string lock = cache + "/" + kLockFile, copy = cache + "/Tavelin_Zelvat.exe",
                    versionFile = cache + "/tv_version.txt";
  while (!deadline.hasExpired()) {
    if (fs::exists(lock) && (!withCopy || (fs::exists(copy) && fs::exists(versionFile)))) {
      launcher.kill();
      launcher.waitForFinished(10000);
      return true;
    }
    if (launcher.waitForFinished(0)) return false;
    QThread::usleep(100);
  }
  return false;
}

TEST_F(LauncherTest, LauncherKilledDuringAnUpdateRunLeavesACacheThatTheNextStartPutsRight) {
  // Several folders, so that the program and version files are rarely the
  // last entries an update run copies.
  AddProgramFolder("Zelvatversion_A", "2026.4.0.0", 3000);
  for (const char* folder : {"Hilfe", "Vorlagen", "Zusatz"})
    for (int i = 0; i < 300; ++i)
      inst_.root().Write("server/Tavelin/Zelvatversion_A/" + std::string(folder) + "/Seite" +
                             std::to_string(i) + ".txt",
                         std::string(2000, 'x'));
  inst_.WriteSettings(true);
  if (!KillDuringUpdateRun(inst_.Start(), Cache(), true)) {
    // The program or version file came last and the run ended: interrupt a
    // synchronisation of changed files instead, as soon as it begins.
    std::printf("the first run copied the program or version file last; killing a "
                "synchronisation\n");
    for (int i = 0; i < 300; ++i)
      inst_.root().Write("server/Tavelin/Zelvatversion_A/Hilfe/Seite" + std::to_string(i) + ".txt",
                         "geaendert");
    std::ofstream(inst_.Install("Zelvatversion_A/tv_version.txt"), std::ios::binary) << "2026.4.1";
    ASSERT_TRUE(KillDuringUpdateRun(inst_.Start(), Cache(), false)) << "no update run seen";
  }
  ASSERT_TRUE(fs::exists(Cache(kLockFile)));

  const RecordedStart start = StartAndEnd();
  ExpectStartFromCache(start, "Zelvatversion_A");
  EXPECT_FALSE(fs::exists(Cache(kLockFile)));
  const std::string info = ReadWholeFile(Cache(kInfoFile));
  EXPECT_EQ(info.rfind("Lokaler Cache wurde aktualisiert.\r\n", 0), 0u) << info;
}

}  // namespace
