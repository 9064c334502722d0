// The cache side of the splash screen: the cache check at the start, the
// manual cache commands with their boxes, btnReload and the popup menu.
#include "forms/mTfrmMainFormSplashScreen.h"

#include "forms/TransferBar.h"

#include <QContextMenuEvent>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "testing/FaultyFileSystem.h"
#include "testing/SplashFixture.h"

namespace {

using testing_support::FaultyFileSystem;
using testing_support::FsCall;
using testing_support::FsOp;
using testing_support::ReadWholeFile;
using testing_support::SplashTest;
using testing_support::WaitFor;

const char* const kProgramA = "Zelvatversion_A\\Tavelin_Zelvat.exe";
const char* const kManualTitle = "Brisel Tavelin Zelvat Startanwendung";

class SplashCache : public SplashTest {
 protected:
  std::string CacheHost(const std::string& name = "") const {
    return inst_->root().host("Lokal/Tavelin Zelvat Cache/" + name);
  }
  std::string Protocol() const { return ReadWholeFile(CacheHost("Cache_Protokoll.txt")); }

  /// Ends the current window the way the started program does.
  void CloseSplash() {
    SendCloseMessage();
    ASSERT_TRUE(WaitFor([&] { return !splash_->isVisible(); }));
    splash_.reset();
    starter_.SetExit(std::nullopt);
  }
};

TEST_F(SplashCache, FirstStartCopiesThenStartsFromTheCache) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  inst_->AddFile("Zelvatversion_A\\Daten\\liste.txt", "Inhalt");
  Start();

  ASSERT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(starter_.calls()[0].file, CacheCopy());
  EXPECT_EQ(ReadWholeFile(CacheHost("Daten/liste.txt")), "Inhalt");
  EXPECT_NE(Protocol().find("Update notwendig, da EXE '" + CacheCopy() + "' fehlt.\r\n"),
            std::string::npos);
  EXPECT_FALSE(splash_->IsCacheUpdating());
  EXPECT_TRUE(answerer_.boxes().empty());
}

// The synchroniser reports every file; the window keeps up with a burst of
// reports and shows the last one when the run ends, or before the next
// status text.
TEST_F(SplashCache, BurstOfProgressTextsEndsWithTheLast) {
  Install();
  TfrmMainFormSplashScreen& splash = Create();
  for (const bool byStatus : {false, true}) {
    SCOPED_TRACE(byStatus ? "then a status text" : "then the run ends");
    splash.SetCacheUpdating(true);
    std::string last;
    for (int i = 1; i <= 2000; ++i) {
      last = "Lokaler Cache wird aktualisiert...  (" + std::to_string(i) + " Dateien ersetzt)";
      splash.SetCaption(last);
      if (i % 100 == 0) splash.ProcessMessages();
    }
    if (byStatus) {
      // A held-back progress text never overwrites a later status text.
      splash.SetStatus("Lokaler Cache wird erneut aktualisiert...");
      QThread::msleep(120);
      QCoreApplication::processEvents();
      EXPECT_EQ(Status(), "Lokaler Cache wird erneut aktualisiert...");
      splash.SetCacheUpdating(false);
      EXPECT_EQ(Status(), "Lokaler Cache wird erneut aktualisiert...");
    } else {
      splash.SetCacheUpdating(false);
      EXPECT_EQ(Status(), last);
    }
  }
  EXPECT_FALSE(splash.IsCacheUpdating());
}

// The progress bar lies under the status line, clear of the buttons, and
// shows only while an update run goes on, filled by the mean of the shares
// of files and bytes done.
TEST_F(SplashCache, ProgressBarShowsDuringUpdateRunsOnly) {
  Install();
  TfrmMainFormSplashScreen& splash = Create();
  const TransferBar* bar = splash.TransferDisplay();
  const QRect status = Label("labStatus")->geometry();
  EXPECT_GE(bar->y(), status.bottom());
  EXPECT_LE(bar->geometry().bottom(), splash.height() - 1);
  EXPECT_EQ(bar->x(), status.x());
  EXPECT_EQ(bar->width(), status.width());
  for (const char* button : {"btnReload", "btnClose"})
    EXPECT_FALSE(bar->geometry().intersects(Button(button)->geometry())) << button;
  EXPECT_TRUE(bar->isHidden());

  splash.SetCacheUpdating(true);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->FilledWidth(), 0);
  splash.SetTransfer({1000, 4000, 150, 200});
  EXPECT_EQ(bar->FilledWidth(), bar->width() / 2);
  // Full only when everything is done: one file short, or one byte short,
  // still leaves a gap.
  splash.SetTransfer({3999, 4000, 200, 200});
  EXPECT_LT(bar->FilledWidth(), bar->width());
  splash.SetTransfer({4000, 4000, 239'999'999, 240'000'000});
  EXPECT_LT(bar->FilledWidth(), bar->width());
  splash.SetTransfer({4000, 4000, 200, 200});
  EXPECT_EQ(bar->FilledWidth(), bar->width());
  splash.SetCacheUpdating(false);
  EXPECT_TRUE(bar->isHidden());
  // The next run starts empty.
  splash.SetCacheUpdating(true);
  EXPECT_EQ(bar->FilledWidth(), 0);
  splash.SetCacheUpdating(false);
}

// A first start with the cache on shows the bar while it fills the cache.
TEST_F(SplashCache, FirstStartShowsTheProgressBarWhileCopying) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  for (int i = 0; i < 40; ++i)
    inst_->AddFile("Zelvatversion_A\\Daten\\d" + std::to_string(i) + ".txt", "x");
  TfrmMainFormSplashScreen& splash = Create();
  bool shownDuringRun = false, shownOutsideRun = false;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const bool shown = !splash.TransferDisplay()->isHidden();
    (splash.IsCacheUpdating() ? shownDuringRun : shownOutsideRun) |= shown;
  });
  probe.start();
  Start();
  probe.stop();
  ASSERT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(starter_.calls()[0].file, CacheCopy());
  EXPECT_TRUE(shownDuringRun);
  EXPECT_FALSE(shownOutsideRun);
  EXPECT_TRUE(splash.TransferDisplay()->isHidden());
}

TEST_F(SplashCache, VersionFilesOfDifferentSizeSynchronise) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  inst_->AddFile("Zelvatversion_A\\tv_version.txt", "1");
  Start();
  CloseSplash();
  const std::string before = Protocol();

  inst_->AddFile("Zelvatversion_A\\tv_version.txt", "22");
  Start();
  ASSERT_EQ(starter_.calls().size(), 2u);
  EXPECT_EQ(starter_.calls()[1].file, CacheCopy());
  EXPECT_EQ(ReadWholeFile(CacheHost("tv_version.txt")), "22");
  const std::string added = Protocol().substr(before.size());
  EXPECT_NE(added.find("Update notwendig, da Versionsdateien unterschiedlich gross sind: 2 <> 1"),
            std::string::npos)
      << added;
}

TEST_F(SplashCache, UnchangedInstallationStartsTheCopyWithoutUpdate) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  Start();
  CloseSplash();
  const std::string before = Protocol();
  Start();
  ASSERT_EQ(starter_.calls().size(), 2u);
  EXPECT_EQ(starter_.calls()[1].file, CacheCopy());
  // No reason: the protocol gets one empty line.
  EXPECT_EQ(Protocol(), before + "\r\n");
}

// On a share every look at a file waits a round trip. A start with nothing
// changed looks at each place it needs once, lists no folder and changes
// nothing but the protocol.
TEST_F(SplashCache, UnchangedStartLooksAtEachPlaceOnce) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  inst_->AddFile("Zelvatversion_A\\tv_version.txt", "2024.1.1");
  Start();
  CloseSplash();

  FaultyFileSystem fs;
  Start();
  ASSERT_EQ(starter_.calls().size(), 2u);
  EXPECT_EQ(starter_.calls()[1].file, CacheCopy());

  std::map<std::pair<FsOp, std::string>, int> looks;
  std::string all;
  for (const FsCall& call : fs.calls()) {
    ++looks[{call.op, call.source}];
    all += std::to_string(static_cast<int>(call.op)) + " " + call.source + "\n";
  }
  for (const auto& [look, times] : looks)
    EXPECT_EQ(times, 1) << "op " << static_cast<int>(look.first) << " " << look.second << "\n"
                        << all;
  EXPECT_EQ(fs.Count(FsOp::kList), 0) << all;
  // The places the start must look at: the settings file beside the
  // launcher; slots A, B and C; A's program and ignore marker; the folders
  // of slots 10 and 20; the start image in the pictures folder and in the
  // application folder (folder and file each); the cache's base folder and
  // the cache folder; the cache copy and the lock file; the version file of
  // each side, found and measured. The protocol line is the one write.
  const int needed = 1 + 3 + 2 + 2 + 4 + 2 + 2 + 2 * 2;
  EXPECT_LE(static_cast<int>(fs.calls().size()), needed + 1) << all;
}

// The reads begun when the launcher starts answer the start's looks into
// the installation; the start itself only checks that the settings file
// (when the window is made and when the start sequence begins) and the
// program they carry are still the ones read.
TEST_F(SplashCache, EarlyReadsAnswerTheLooksIntoTheInstallation) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  inst_->AddFile("Zelvatversion_A\\tv_version.txt", "2024.1.1");
  Start();
  CloseSplash();

  EarlyReads early;
  FaultyFileSystem fs;
  splash_ = std::make_unique<TfrmMainFormSplashScreen>(&early);
  Start();
  ASSERT_EQ(starter_.calls().size(), 2u);
  EXPECT_EQ(starter_.calls()[1].file, CacheCopy());
  std::vector<std::string> looks;
  for (const FsCall& call : fs.calls())
    if (call.source.rfind(inst_->Win(""), 0) == 0)
      looks.push_back(std::to_string(static_cast<int>(call.op)) + " " + call.source);
  const std::string find = std::to_string(static_cast<int>(FsOp::kFindFirst)) + " ";
  EXPECT_EQ(looks, (std::vector<std::string>{find + inst_->Win("Tavelin Zelvat.ini"),
                                             find + inst_->Win("Tavelin Zelvat.ini"),
                                             find + inst_->Win(kProgramA)}));
}

struct MinimumCase {
  const char* name;
  const char* program;
  const char* version;
  bool fromCache;
};

class VersionMinimum : public SplashCache, public testing::WithParamInterface<MinimumCase> {};

TEST_P(VersionMinimum, OlderProgramsRunFromTheirOwnFolder) {
  const MinimumCase& c = GetParam();
  const std::string program = Install({"/cache"}).AddProgram(c.program, c.version);
  Start();
  ASSERT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(starter_.calls()[0].file, c.fromCache ? CacheCopy() : program);
  EXPECT_EQ(starter_.calls()[0].parameters.find("/STARTEXE:") != std::string::npos, c.fromCache);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionMinimum,
    testing::Values(MinimumCase{"Minimum", kProgramA, "2011.10.1.0", true},
                    MinimumCase{"BelowMinimum", kProgramA, "2011.10.0.0", false},
                    MinimumCase{"NoVersion", "Zelvatversion\\Tavelin_Zelvat.exe", "", false}),
    [](const testing::TestParamInfo<MinimumCase>& info) { return info.param.name; });

// --- Manual commands --------------------------------------------------------

struct CommandCase {
  const char* name;
  const char* item;
  const char* version;
  const char* text;
  QMessageBox::Icon icon;
};

class ManualCommand : public SplashCache, public testing::WithParamInterface<CommandCase> {};

TEST_P(ManualCommand, ReportsTheOutcomeInABox) {
  const CommandCase& c = GetParam();
  Install({"/cache"}).AddProgram(kProgramA, c.version);
  TfrmMainFormSplashScreen& splash = Start();
  bool buttonsDisabled = false;
  answerer_.AnswerBox([&](QMessageBox* box) {
    buttonsDisabled = !Button("btnReload")->isEnabled() && !Button("btnClose")->isEnabled();
    box->defaultButton()->click();
  });
  Action(c.item)->trigger();

  ASSERT_EQ(answerer_.boxes().size(), 1u);
  EXPECT_EQ(answerer_.boxes()[0].caption, kManualTitle);
  EXPECT_EQ(answerer_.boxes()[0].text, Shown(c.text));
  EXPECT_EQ(answerer_.boxes()[0].icon, c.icon);
  EXPECT_TRUE(buttonsDisabled);
  EXPECT_TRUE(splash.IsManualMode());
  EXPECT_FALSE(splash.IsCacheUpdating());
  EXPECT_TRUE(Button("btnReload")->isEnabled());
  EXPECT_TRUE(Button("btnClose")->isEnabled());
  EXPECT_TRUE(Button("btnReload")->isVisible());
  // Without restart nothing is started again.
  EXPECT_EQ(starter_.calls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManualCommand,
    testing::Values(
        CommandCase{"Update", "popCacheUpdate", "2024.1.1.0",
                    "Lokaler Cache wurde erfolgreich aktualisiert.", QMessageBox::Information},
        CommandCase{"Recreate", "popCacheRecreate", "2024.1.1.0",
                    "Lokaler Cache wurde erfolgreich neu erstellt.", QMessageBox::Information},
        CommandCase{"UpdateBelowMinimum", "popCacheUpdate", "2011.10.0.0",
                    "Lokaler Cache konnte nicht aktualisiert werden.\r\n"
                    "Versichern Sie sich, dass keine Fehlermeldung mehr geöffnet ist und probieren "
                    "Sie es erneut. Tritt der Fehler erneut auf, wenden Sie sich an den IT-Support "
                    "Ihrer Schule.",
                    QMessageBox::Critical},
        CommandCase{"RecreateBelowMinimum", "popCacheRecreate", "2011.10.0.0",
                    "Lokaler Cache konnte nicht neu erstellt werden.\r\n"
                    "Versichern Sie sich, dass keine Fehlermeldung mehr geöffnet ist und probieren "
                    "Sie es erneut. Tritt der Fehler erneut auf, wenden Sie sich an den IT-Support "
                    "Ihrer Schule.",
                    QMessageBox::Critical}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST_F(SplashCache, CommandsDoNothingWithTheCacheOff) {
  Install().AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  EXPECT_FALSE(splash.RunCacheCommand(false, false));
  EXPECT_FALSE(splash.RunCacheCommand(true, true));
  EXPECT_FALSE(splash.IsManualMode());
  EXPECT_TRUE(answerer_.boxes().empty());
  EXPECT_FALSE(std::filesystem::exists(CacheHost()));
}

TEST_F(SplashCache, ReloadUpdatesAndStartsAgain) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Create();
  BreakTimer()->setInterval(5);
  Start();
  ASSERT_TRUE(WaitFor([&] { return splash.IsManualMode(); }));
  ASSERT_TRUE(Button("btnReload")->isVisible());
  BreakTimer()->setInterval(30000);

  // The status line as it changes: a timer notes each new text whenever the
  // window processes messages.
  std::vector<std::string> statuses;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (statuses.empty() || statuses.back() != Status()) statuses.push_back(Status());
  });
  watch.start();
  Button("btnReload")->click();
  watch.stop();
  // The successful update is reported in the status line, then the start
  // sequence begins.
  const auto reported = std::find(statuses.begin(), statuses.end(), "Cache erfolgreich aktualisiert.");
  ASSERT_NE(reported, statuses.end()) << testing::PrintToString(statuses);
  ASSERT_NE(reported + 1, statuses.end());
  EXPECT_EQ(reported[1], "Brisel Tavelin Zelvat wird geprüft...");
  ASSERT_EQ(starter_.calls().size(), 2u);
  EXPECT_EQ(starter_.calls()[1].file, CacheCopy());
  EXPECT_FALSE(splash.IsManualMode());
  EXPECT_EQ(Status(), "Brisel Tavelin Zelvat 2024.1.1 wird gestartet...");
  // The window keeps what manual mode set; the buttons are usable again.
  EXPECT_EQ(Label("labWait")->text(), "Brisel Tavelin Zelvat");
  EXPECT_EQ(splash.windowTitle(), kManualTitle);
  EXPECT_TRUE(Button("btnReload")->isVisible() && Button("btnReload")->isEnabled());
  EXPECT_TRUE(Button("btnClose")->isVisible() && Button("btnClose")->isEnabled());
  EXPECT_TRUE(BreakTimer()->isActive());
  EXPECT_TRUE(answerer_.boxes().empty());
  // Waiting again: the close message ends the launcher.
  SendCloseMessage();
  EXPECT_TRUE(WaitFor([&] { return !splash.isVisible(); }));
}

// --- Popup menu -------------------------------------------------------------

struct ItemCase {
  const char* name;
  const char* caption;
  QKeySequence shortcut;
};

TEST_F(SplashCache, MenuItemsInOrder) {
  Install();
  Create();
  const std::vector<ItemCase> items = {
      {"popInfos", "&Infos...", QKeySequence(Qt::CTRL | Qt::Key_I)},
      {"popFehlersuche", "&Fehlersuche...", QKeySequence(Qt::CTRL | Qt::Key_F)},
      {"popAppFolder", "&Ordner der Startanwendung öffnen", QKeySequence(Qt::CTRL | Qt::Key_W)},
      {"popCacheSep", "", QKeySequence()},
      {"popCacheRecreate", "Cache &neu erstellen", QKeySequence(Qt::CTRL | Qt::Key_N)},
      {"popCacheUpdate", "Cache &aktualisieren", QKeySequence(Qt::Key_F5)},
      {"popCacheOpen", "&Order vom Cache öffnen", QKeySequence(Qt::CTRL | Qt::Key_O)},
      {"popSep9", "", QKeySequence()},
      {"popClose", "S&chliessen", QKeySequence()}};
  const QList<QAction*> actions = Menu()->actions();
  ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(actions[i]->objectName(), items[i].name);
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(items[i].caption)) << items[i].name;
    EXPECT_EQ(actions[i]->shortcut(), items[i].shortcut) << items[i].name;
    EXPECT_EQ(actions[i]->isSeparator(), *items[i].caption == '\0') << items[i].name;
  }
  EXPECT_EQ(Menu()->defaultAction(), Action("popCacheUpdate"));
}

struct VisibilityCase {
  const char* name;
  std::vector<std::string> args;
  bool cacheOn;
};

class MenuVisibility : public SplashCache, public testing::WithParamInterface<VisibilityCase> {};

TEST_P(MenuVisibility, CacheItemsFollowTheCacheMode) {
  const VisibilityCase& c = GetParam();
  Install(c.args).AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  ASSERT_FALSE(splash.IsManualMode());
  // The menu belongs to the whole window: a right click on the status line
  // opens it.
  QLabel* status = Label("labStatus");
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), status->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(status, &click);
  EXPECT_TRUE(Menu()->isVisible());
  EXPECT_TRUE(splash.IsManualMode());
  for (const char* item : {"popCacheSep", "popCacheRecreate", "popCacheUpdate", "popCacheOpen"})
    EXPECT_EQ(Action(item)->isVisible(), c.cacheOn) << item;
  for (const char* item : {"popInfos", "popFehlersuche", "popAppFolder", "popSep9", "popClose"})
    EXPECT_TRUE(Action(item)->isVisible() && Action(item)->isEnabled()) << item;
  // Hidden items are disabled as well, so that their shortcut keys do nothing.
  EXPECT_EQ(Action("popCacheUpdate")->isEnabled(), c.cacheOn);
  EXPECT_EQ(Action("popCacheRecreate")->isEnabled(), c.cacheOn);
  Menu()->hide();
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuVisibility,
                         testing::Values(VisibilityCase{"CacheOn", {"/cache"}, true},
                                         VisibilityCase{"CacheOff", {"/nocache"}, false}),
                         [](const testing::TestParamInfo<VisibilityCase>& info) {
                           return info.param.name;
                         });

TEST_F(SplashCache, MenuDuringAnUpdateRunDisablesTheCacheCommands) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  for (int i = 0; i < 20; ++i)
    inst_->AddFile("Zelvatversion_A\\Daten\\d" + std::to_string(i) + ".txt", "x");
  TfrmMainFormSplashScreen& splash = Start();
  const std::string infoFile = CacheHost("Cache_Information_Tavelin_Zelvat.txt");

  // The update run processes messages between its steps: the menu opens in
  // between, as the user would open it.
  bool seen = false, updateEnabled = true, recreateEnabled = true, secondRunWroteInfo = true;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (seen || !splash.IsCacheUpdating()) return;
    seen = true;
    // Every run ends by writing the information file, and a command runs to
    // its end before the trigger returns: without the file now, a second run
    // would leave one behind.
    std::filesystem::remove(infoFile);
    // The shortcut keys act with the menu closed; they start no second run.
    Action("popCacheUpdate")->activate(QAction::Trigger);
    Action("popCacheRecreate")->activate(QAction::Trigger);
    secondRunWroteInfo = std::filesystem::exists(infoFile);
    Menu()->popup(splash.mapToGlobal(QPoint(10, 10)));
    updateEnabled = Action("popCacheUpdate")->isEnabled();
    recreateEnabled = Action("popCacheRecreate")->isEnabled();
    Menu()->hide();
  });
  probe.start();
  answerer_.AnswerBox();
  Action("popCacheRecreate")->trigger();
  probe.stop();

  ASSERT_TRUE(seen);
  EXPECT_FALSE(secondRunWroteInfo);
  EXPECT_FALSE(updateEnabled);
  EXPECT_FALSE(recreateEnabled);
  // One run, one box; afterwards the commands are usable again.
  ASSERT_EQ(answerer_.boxes().size(), 1u);
  EXPECT_EQ(answerer_.boxes()[0].text, "Lokaler Cache wurde erfolgreich neu erstellt.");
  EXPECT_NE(ReadWholeFile(infoFile).find("Cache gesamthaft neu kopieren"), std::string::npos);
  EXPECT_TRUE(Action("popCacheUpdate")->isEnabled());
  EXPECT_TRUE(Action("popCacheRecreate")->isEnabled());
}

TEST_F(SplashCache, InfoItemsEnterManualModeAndOpenTheDialog) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  answerer_.Cancel("TdlgInfos");
  Action("popInfos")->trigger();
  EXPECT_TRUE(splash.IsManualMode());
  EXPECT_TRUE(answerer_.Done());
  answerer_.Cancel("TdlgInfos");
  Action("popFehlersuche")->trigger();
  EXPECT_TRUE(answerer_.Done());
}

TEST_F(SplashCache, FolderItemsOpenTheFolders) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  Start();
  std::filesystem::remove_all(CacheHost());
  Action("popAppFolder")->trigger();
  Action("popCacheOpen")->trigger();
  ASSERT_EQ(starter_.calls().size(), 3u);
  EXPECT_EQ(starter_.calls()[1].file, "explorer");
  EXPECT_EQ(starter_.calls()[1].parameters, "C:\\Schule\\");
  // The missing cache folder is created before it is opened.
  EXPECT_EQ(starter_.calls()[2].file, "explorer");
  EXPECT_EQ(starter_.calls()[2].parameters, kCacheFolder);
  EXPECT_TRUE(std::filesystem::is_directory(CacheHost()));
  // Neither item switches to manual mode.
  EXPECT_FALSE(splash_->IsManualMode());
}

TEST_F(SplashCache, FolderOpenedFromTheMenuIsNotTakenForTheProgram) {
  Install().AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  Action("popAppFolder")->trigger();
  ASSERT_EQ(starter_.calls().size(), 2u);
  // The file manager is now the most recently started program; its failure
  // says nothing about the program the window waits for.
  starter_.SetExit(platform::ProgramExit{false, 4});
  const int polls = starter_.polls;
  ASSERT_TRUE(WaitFor([&] { return starter_.polls > polls + 1; }));
  EXPECT_FALSE(splash.IsManualMode());
  EXPECT_EQ(Status(), "Brisel Tavelin Zelvat 2024.1.1 wird gestartet...");
}

}  // namespace
