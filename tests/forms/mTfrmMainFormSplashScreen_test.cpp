// The splash screen's layout and its start sequence: the launch handshake,
// interruption, the edition choice, start errors, the timer, the close
// message and a started program that ends at once.
#include "forms/mTfrmMainFormSplashScreen.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <filesystem>

#include "testing/JpegWriter.h"
#include "testing/SplashFixture.h"

namespace {

using testing_support::SplashTest;
using testing_support::WaitFor;

// Both start-error boxes end with this text, after a blank line. The tests append it to their own
// message and pass the whole through Shown before comparing.
const char* const kRequest =
    "Bitte fragen Sie Ihren Informatikverantwortlichen an, oder installieren Sie die Anwendung "
    "neu.";
// The path is relative to the installation. AddProgram returns the full path, which the tests
// compare with what the starter was given.
const char* const kProgramA = "Zelvatversion_A\\Tavelin_Zelvat.exe";

// --- The window -------------------------------------------------------------

/// Whether `inner` lies centred in `outer`: the space left and right of it,
/// and above and below it, differ by at most one pixel.
testing::AssertionResult CentredIn(const QRect& inner, const QRect& outer) {
  // QRect::right() and bottom() give the last pixel inside, but both rectangles count that way, so
  // the gaps compare correctly. A window 572 wide at left 226 on a screen of 1024 ends at 797: 226
  // - 0 and 1023 - 797 are both 226, so the difference is 0. With an odd remainder, such as width
  // 573, the gaps are 225 and 226; hence the tolerance of one pixel.
  const int across = (inner.left() - outer.left()) - (outer.right() - inner.right());
  const int down = (inner.top() - outer.top()) - (outer.bottom() - inner.bottom());
  if (std::abs(across) <= 1 && std::abs(down) <= 1) return testing::AssertionSuccess();
  // A difference between two gaps is twice the distance from the centre, so it is halved, with 2.0
  // to keep half pixels: gaps of 10 and 5 report 2.5.
  return testing::AssertionFailure() << "off centre by " << across / 2.0 << " across and "
                                     << down / 2.0 << " down";
}

// geometry() is the whole screen, while availableGeometry() would leave out task bars; the window
// is expected in the middle of the former.
QRect PrimaryScreen() { return QGuiApplication::primaryScreen()->geometry(); }

// Pairs a child widget's object name with its geometry as x, y, width and height, relative to the
// widget's parent.
struct ControlCase {
  const char* name;
  QRect bounds;
};

TEST_F(SplashTest, CreationGivesTheDesignedWindow) {
  Install();
  TfrmMainFormSplashScreen& splash = Create();

  // geometry() leaves out the window frame, so it is the inner area that must be centred, not the
  // area with the title bar.
  EXPECT_TRUE(CentredIn(splash.geometry(), PrimaryScreen()));
  EXPECT_EQ(splash.windowTitle(), "Brisel Tavelin Zelvat");
  EXPECT_EQ(GetApplicationTitle(), "Brisel Tavelin Zelvat");
  EXPECT_EQ(Status(), "Brisel Tavelin Zelvat wird initialisiert...");
  EXPECT_FALSE(splash.IsActivated());
  EXPECT_FALSE(splash.IsManualMode());
  EXPECT_FALSE(splash.IsCacheUpdating());
  EXPECT_TRUE(StartedProgramPath.empty());

  // A title bar without system menu and close box.
  const Qt::WindowFlags flags = splash.windowFlags();
  // Qt adds its default title bar buttons to a window unless CustomizeWindowHint is set. Without
  // this flag the hints that must be absent below could come back.
  EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinMaxButtonsHint));
  EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(Qt::white));

  // Without a start image the edition picture takes the main picture's place.
  for (const ControlCase& c : {ControlCase{"advLogo", {19, 14, 265, 50}},
                               ControlCase{"advImage_Desktop", {-2, 80, 578, 312}},
                               ControlCase{"advImage_Zelvat", {-2, 80, 578, 312}},
                               ControlCase{"labWait", {69, 316, 490, 19}},
                               ControlCase{"labStatus", {69, 342, 490, 19}},
                               ControlCase{"btnReload", {462, 309, 100, 24}},
                               ControlCase{"btnClose", {462, 341, 100, 24}}})
    EXPECT_EQ(Child<QWidget>(c.name)->geometry(), c.bounds) << c.name;
  // The window has not been shown yet, so isVisible() would be false for every child.
  // isVisibleTo() tells whether the child would appear once the window does.
  EXPECT_FALSE(Label("advImage_Desktop")->isVisibleTo(&splash));
  EXPECT_TRUE(Label("advImage_Zelvat")->isVisibleTo(&splash));
  EXPECT_FALSE(Button("btnReload")->isVisibleTo(&splash));
  EXPECT_FALSE(Button("btnClose")->isVisibleTo(&splash));
  EXPECT_FALSE(Label("advLogo")->pixmap().isNull());
  EXPECT_FALSE(Label("advImage_Zelvat")->pixmap().isNull());

  QLabel* wait = Label("labWait");
  EXPECT_EQ(wait->text(), "Bitte warten...");
  EXPECT_EQ(wait->font().pixelSize(), 16);
  EXPECT_TRUE(wait->font().bold());
  EXPECT_EQ(wait->palette().color(QPalette::WindowText), QColor(0, 155, 227));
  EXPECT_EQ(Label("labStatus")->font().pixelSize(), 12);
  EXPECT_FALSE(Label("labStatus")->font().bold());
  EXPECT_EQ(splash.font().pixelSize(), 11);
  // Where Tahoma is missing the labels use the system's sans-serif font.
  if (!QFontDatabase::hasFamily("Tahoma")) {
    // QFont::family() returns the name that was asked for, even if that font is missing. QFontInfo
    // gives the family really used, so both sides are resolved through it.
    QFont sans("sans-serif");
    sans.setStyleHint(QFont::SansSerif);
    EXPECT_EQ(QFontInfo(wait->font()).family(), QFontInfo(sans).family());
  }
  // The labels lie on top of the picture: the edition picture reaches from y 80 to 391, and
  // labWait starts at 316. A filled background would paint a plain box over it.
  for (const char* label : {"labWait", "labStatus", "advLogo", "advImage_Zelvat"})
    EXPECT_FALSE(Label(label)->autoFillBackground()) << label;

  QPushButton* reload = Button("btnReload");
  QPushButton* close = Button("btnClose");
  EXPECT_EQ(reload->text(), "&Aktualisieren");
  EXPECT_TRUE(reload->font().bold());
  EXPECT_EQ(reload->toolTip(), "Lokaler Cache erneut aktualisieren und danach Anwendung starten.");
  EXPECT_EQ(close->text(), "S&chliessen");
  EXPECT_FALSE(close->font().bold());
  EXPECT_EQ(close->toolTip(), "Diesen Splashcreen schliessen.");
  // The focus chain is the tab order: the Tab key goes from btnReload to btnClose.
  EXPECT_EQ(reload->nextInFocusChain(), close);

  // Creation sets the 30 seconds but does not start the timer. Tests that need a short wait change
  // the interval between Create and Start.
  EXPECT_EQ(BreakTimer()->interval(), 30000);
  EXPECT_FALSE(BreakTimer()->isActive());
  // The message name contains the window handle, so each splash window listens for its own
  // message. Registering the same name again must give the same id, which is what lets this check
  // recompute it.
  EXPECT_EQ(CloseMessageId, platform::RegisterWindowMessage(
                                "tv.splashscreen.close_" + std::to_string(splash.WindowHandle())));
}

// The designed layout without a start image, in the Zelvat edition.
void ExpectDesignedLayout(TfrmMainFormSplashScreen& splash);

TEST_F(SplashTest, StartImageMovesTheBottomControlsDown) {
  testing_support::Installation& inst = Install();
  inst.AddProgram(kProgramA, "2024.1.1.0");
  // One plain colour survives any scaling of the picture, so a single pixel is enough further down
  // to recognise it.
  QImage image(600, 300, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(inst.Host("Startbild von Tavelin.jpg")), "JPEG"));
  TfrmMainFormSplashScreen& splash = Create();

  // Compared with the designed layout the window grows from 378 to 465, and the four bottom
  // controls move down by the same 87 pixels: labWait from 316 to 403, btnClose from 341 to 428.
  // They keep their distance from the lower edge, and the picture, which ends at 76 + 257 = 333,
  // stays clear of them.
  const ControlCase withImage[] = {ControlCase{"advLogo", {19, 18, 265, 50}},
                                   ControlCase{"advImage_Desktop", {-2, 76, 578, 257}},
                                   ControlCase{"labWait", {69, 403, 490, 19}},
                                   ControlCase{"labStatus", {69, 429, 490, 19}},
                                   ControlCase{"btnReload", {462, 396, 100, 24}},
                                   ControlCase{"btnClose", {462, 428, 100, 24}}};
  // The enlarged layout is there right after creation, before the start sequence runs. The same
  // table is checked again after Start, so the arrival of the picture must not move anything.
  EXPECT_EQ(splash.size(), QSize(572, 465));
  EXPECT_TRUE(CentredIn(splash.geometry(), PrimaryScreen()));
  for (const ControlCase& c : withImage)
    EXPECT_EQ(Child<QWidget>(c.name)->geometry(), c.bounds) << c.name;

  // The picture itself is there once the program has been started.
  Start();
  EXPECT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(splash.size(), QSize(572, 465));
  for (const ControlCase& c : withImage)
    EXPECT_EQ(Child<QWidget>(c.name)->geometry(), c.bounds) << c.name;
  EXPECT_TRUE(Label("advImage_Desktop")->isVisibleTo(&splash));
  EXPECT_FALSE(Label("advImage_Zelvat")->isVisibleTo(&splash));
  // The start image is shown, not the stored picture.
  const QImage shown = Label("advImage_Desktop")->pixmap().toImage();
  ASSERT_FALSE(shown.isNull());
  // JPEG is lossy, so the colour comes back slightly changed and is compared with a tolerance of
  // 20. The centre is taken because it lies away from edges, where scaling or a border could mix
  // in other colours.
  const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  EXPECT_LT(std::abs(centre.green() - 200), 20);
  EXPECT_LT(std::abs(centre.red() - 10), 20);
}

/// A JPEG file with a sound header whose picture data is cut off.
std::string TruncatedJpeg() {
  // A JPEG states its width and height near the front, ahead of the picture data. Keeping the
  // first half of the bytes therefore leaves the size readable while decoding runs out of data.
  std::string bytes = testing_support::EncodeJpeg(testing_support::PhotoLikeImage(800, 600));
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// A file that is no JPEG never changes the layout; one whose data is cut
// after a sound header gives the designed layout back once it turns out
// undecodable, whether the program starts or the start stops before.
struct BadImageCase {
  const char* name;
  bool truncated;  // header fine, data cut; else no JPEG at all
  std::vector<std::string> args;
};

class BadStartImage : public SplashTest, public testing::WithParamInterface<BadImageCase> {};

TEST_P(BadStartImage, EndsWithTheDesignedLayout) {
  testing_support::Installation& inst = Install(GetParam().args);
  inst.AddProgram(kProgramA, "2024.1.1.0");
  inst.AddFile("Startbild von Tavelin.jpg", GetParam().truncated ? TruncatedJpeg() : "kein Bild");
  TfrmMainFormSplashScreen& splash = Create();
  // At creation the readable header alone decides the layout: the truncated file already makes
  // room for a picture and gives 465, while "kein Bild" has no header and stays at 378.
  EXPECT_EQ(splash.size(), QSize(572, GetParam().truncated ? 465 : 378));

  Start();
  // Start may return before the window has given up the picture and shrunk, hence the wait. For
  // the file that is no JPEG the size is already right and the wait ends at once.
  ASSERT_TRUE(WaitFor([&] { return splash.size() == QSize(572, 378); }));
  ExpectDesignedLayout(splash);
  // Shrunk back, the window is centred again.
  EXPECT_TRUE(CentredIn(splash.geometry(), PrimaryScreen()));
  EXPECT_TRUE(answerer_.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStartImage,
    testing::Values(BadImageCase{"NoJpeg", false, {}}, BadImageCase{"Truncated", true, {}},
                    BadImageCase{"TruncatedWithBreak", true, {"/break"}}),
    [](const testing::TestParamInfo<BadImageCase>& info) { return info.param.name; });

// As a free function this cannot use the fixture's Child and Label helpers and looks the widgets
// up itself. A failing ASSERT_NE leaves just this function; the checks after the call in the test
// still run.
void ExpectDesignedLayout(TfrmMainFormSplashScreen& splash) {
  EXPECT_EQ(splash.size(), QSize(572, 378));
  for (const ControlCase& c : {ControlCase{"advLogo", {19, 14, 265, 50}},
                               ControlCase{"advImage_Desktop", {-2, 80, 578, 312}},
                               ControlCase{"advImage_Zelvat", {-2, 80, 578, 312}},
                               ControlCase{"labWait", {69, 316, 490, 19}},
                               ControlCase{"labStatus", {69, 342, 490, 19}}}) {
    QWidget* child = splash.findChild<QWidget*>(QLatin1String(c.name));
    ASSERT_NE(child, nullptr) << c.name;
    EXPECT_EQ(child->geometry(), c.bounds) << c.name;
  }
  auto* desktop = splash.findChild<QLabel*>(QStringLiteral("advImage_Desktop"));
  auto* zelvat = splash.findChild<QLabel*>(QStringLiteral("advImage_Zelvat"));
  EXPECT_FALSE(desktop->isVisibleTo(&splash));
  EXPECT_TRUE(zelvat->isVisibleTo(&splash));
  // Once the start image is given up, the edition picture must really be loaded. Showing its label
  // without a pixmap would leave an empty area.
  EXPECT_FALSE(zelvat->pixmap().isNull());
}

// --- Launch handshake -------------------------------------------------------

struct HandshakeCase {
  const char* name;
  std::vector<std::string> args;
  const char* passedOn;  // the quoted block of passed-on parameters, or ""
  // Selects the expected file, and with it whether /STARTEXE and the second tooltip paragraph are
  // expected.
  bool fromCache;
};

class Handshake : public SplashTest, public testing::WithParamInterface<HandshakeCase> {};

TEST_P(Handshake, ParameterTextAndStartedFile) {
  const HandshakeCase& c = GetParam();
  const std::string program = Install(c.args).AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();

  // The expected text has up to three parts with one blank between them and none in front: the
  // quoted passed-on block, /STARTEXE with the installation folder when the cache copy runs, and
  // the handshake tail. FromCacheWithParameter gives "Datei mit Blank.txt" in quotes, then
  // /STARTEXE:"C:\Schule\Tavelin Zelvat", then the tail.
  std::string expected = c.passedOn;
  if (c.fromCache) expected += std::string(expected.empty() ? "" : " ") +
                               "/STARTEXE:\"C:\\Schule\\Tavelin Zelvat\"";
  expected += (expected.empty() ? "" : " ") + HandshakeTail();
  const std::string file = c.fromCache ? CacheCopy() : program;

  ASSERT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(starter_.calls()[0].file, file);
  EXPECT_EQ(starter_.calls()[0].parameters, expected);
  EXPECT_EQ(StartedProgramPath, file);
  EXPECT_EQ(StartedProgramParameters, expected);
  // The status shows three parts of the four-part version: 2024.1.1.0 becomes 2024.1.1.
  EXPECT_EQ(Status(), "Brisel Tavelin Zelvat 2024.1.1 wird gestartet...");
  // The tooltip names the installed program in both cases. When the copy runs, the path of the
  // copy follows after an empty line.
  EXPECT_EQ(Label("labStatus")->toolTip().toStdString(),
            c.fromCache ? program + "\n\nProgramm wird vom lokalen Cache ausgeführt: \n" + file
                        : program);
  // Waiting for the close message; the timer runs only with the cache on.
  EXPECT_TRUE(splash.isVisible());
  EXPECT_FALSE(splash.IsManualMode());
  // The timer depends on the cache mode, not on which file was started: UpdateCacheIsPassedOn runs
  // the program from its own folder and still has the timer active. The test looks at the first
  // argument, so a new case with the cache on must list /cache first.
  EXPECT_EQ(BreakTimer()->isActive(), c.args.size() > 0 && c.args[0] == "/cache");
  EXPECT_EQ(GetApplicationTitle(), "Brisel Tavelin Zelvat");
}

// /cache, /nocache and /startlog are dropped, and what remains is joined by blanks inside a single
// pair of quotes: report.txt, /nocache, -x becomes "report.txt -x".
INSTANTIATE_TEST_SUITE_P(
    Cases, Handshake,
    testing::Values(
        HandshakeCase{"NoParameters", {}, "", false},
        HandshakeCase{"LauncherSwitchesPassNothing", {"/nocache", "/startlog"}, "", false},
        HandshakeCase{"ReportWithSwitchBetween", {"report.txt", "/nocache", "-x"},
                      "\"report.txt -x\"", false},
        HandshakeCase{"FromCacheWithoutParameters", {"/cache", "/startlog"}, "", true},
        HandshakeCase{"FromCacheWithParameter", {"/cache", "Datei mit Blank.txt"},
                      "\"Datei mit Blank.txt\"", true},
        // Passed on, and an update reason at every start: the re-check finds
        // it again, so the program runs from its own folder.
        HandshakeCase{"UpdateCacheIsPassedOn", {"/cache", "/updatecache"}, "\"/updatecache\"",
                      false}),
    [](const testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

// --- Interruption -----------------------------------------------------------

struct BreakCase {
  const char* name;
  std::vector<std::string> args;
  bool shift;
  bool interrupted;
  // Compared for interrupted cases only; the test returns early for the others.
  const char* passedOn;
};

class Interruption : public SplashTest, public testing::WithParamInterface<BreakCase> {};

TEST_P(Interruption, StopsBeforeTheStart) {
  const BreakCase& c = GetParam();
  const std::string program = Install(c.args).AddProgram(kProgramA, "2024.1.1.0");
  // The start sequence asks the keyboard while Start runs, so the key has to be down before that
  // call.
  keyboard_.shift = c.shift;
  TfrmMainFormSplashScreen& splash = Start();
  const bool cacheOn = c.args.size() > 0 && c.args[0] == "/cache";

  if (!c.interrupted) {
    EXPECT_EQ(starter_.calls().size(), 1u);
    EXPECT_FALSE(splash.IsManualMode());
    return;
  }
  EXPECT_TRUE(starter_.calls().empty());
  std::string parameters = c.passedOn;
  parameters += (parameters.empty() ? "" : " ") + HandshakeTail();
  // Nothing is started, yet path and parameters are filled in as for a start. With /cache on they
  // still name the installed program and contain no /STARTEXE, because the interruption comes
  // before the cache check.
  EXPECT_EQ(StartedProgramPath, program);
  EXPECT_EQ(StartedProgramParameters, parameters);
  EXPECT_EQ(Status(), "Startvorgang vom Benutzer unterbrochen.");
  EXPECT_TRUE(splash.IsManualMode());
  EXPECT_EQ(splash.windowTitle(), "Brisel Tavelin Zelvat Startanwendung");
  EXPECT_EQ(GetApplicationTitle(), "Brisel Tavelin Zelvat Startanwendung");
  EXPECT_EQ(Label("labWait")->text(), "Brisel Tavelin Zelvat");
  EXPECT_TRUE(Button("btnClose")->isVisible());
  EXPECT_EQ(Button("btnReload")->isVisible(), cacheOn);
  EXPECT_FALSE(BreakTimer()->isActive());
  // The cache check is skipped: no cache copy was made.
  EXPECT_FALSE(std::filesystem::exists(
      inst_->root().host("Lokal/Tavelin Zelvat Cache/Tavelin_Zelvat.exe")));
  EXPECT_TRUE(splash.isVisible());
}

// The switch is matched as a whole word and regardless of case. /BREAK as its own parameter
// interrupts and is not passed on. In "x /break y" the word also interrupts, but the parameter it
// stands in is passed on unchanged. /breaknow merely begins with the switch and does not
// interrupt.
INSTANTIATE_TEST_SUITE_P(
    Cases, Interruption,
    testing::Values(BreakCase{"SwitchInCapitals", {"/cache", "/BREAK"}, false, true, ""},
                    BreakCase{"WordInsideOneParameter", {"x /break y"}, false, true,
                              "\"x /break y\""},
                    BreakCase{"ShiftHeld", {"/cache"}, true, true, ""},
                    BreakCase{"LongerWordIsNoSwitch", {"/breaknow"}, false, false, ""}),
    [](const testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

// --- Edition choice and the ZJ program --------------------------------------

class Editions : public SplashTest {
 protected:
  // With both programs installed the launcher has to ask which one to start. This must run before
  // Start, and before kipa_ or mavro_ is read, since it fills them.
  void InstallBoth(const std::vector<std::string>& args) {
    Install(args);
    kipa_ = inst_->AddProgram("Anwendung\\Zelvatversion\\Tavelin_Zelvat.exe", "2024.1.1.0");
    mavro_ = inst_->AddProgram("Anwendung\\Programmversion_ZJ\\Tavelin_ZJ.exe", "2024.2.0.0");
  }
  std::string kipa_, mavro_;
};

TEST_F(Editions, KipaChosenStartsWithTheHandshake) {
  InstallBoth({});
  // The answer is set up before Start because the dialog is modal: it opens inside Start, which
  // does not go on until the dialog has closed. False picks kipa_, true picks mavro_.
  answerer_.ChooseEdition(false);
  TfrmMainFormSplashScreen& splash = Start();
  EXPECT_EQ(answerer_.choices(), 1);
  ASSERT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(starter_.calls()[0].file, kipa_);
  EXPECT_EQ(starter_.calls()[0].parameters, HandshakeTail());
  EXPECT_TRUE(splash.isVisible());
}

TEST_F(Editions, MavroChosenStartsLikeTheZjProgramAndEnds) {
  InstallBoth({"/cache", "a"});
  answerer_.ChooseEdition(true);
  TfrmMainFormSplashScreen& splash = Start();
  EXPECT_EQ(answerer_.choices(), 1);
  ASSERT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(starter_.calls()[0].file, mavro_);
  // No handshake and no cache for the ZJ program.
  EXPECT_EQ(starter_.calls()[0].parameters, "\"a\"");
  EXPECT_FALSE(std::filesystem::exists(inst_->root().host("Lokal/Tavelin Zelvat Cache/Tavelin_ZJ.exe")));
  EXPECT_EQ(Status(), "Tavelin ZJ 2024.2.0 wird gestartet...");
  EXPECT_EQ(Label("labStatus")->toolTip().toStdString(), mavro_);
  // The application title stays the one set before the choice.
  EXPECT_EQ(GetApplicationTitle(), "Brisel Tavelin Zelvat");
  // This program receives no handshake, so the window does not stay to wait for a close message as
  // it does for the other edition; it closes once the program has been started.
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(BreakTimer()->isActive());
}

TEST_F(Editions, CancelledChoiceEndsSilently) {
  InstallBoth({});
  answerer_.Cancel("TdlgSetup");
  TfrmMainFormSplashScreen& splash = Start();
  EXPECT_EQ(answerer_.choices(), 1);
  EXPECT_TRUE(starter_.calls().empty());
  // Cancelling comes before a program is settled on, so the path stays empty, in contrast to an
  // interruption, which leaves the chosen path behind.
  EXPECT_TRUE(StartedProgramPath.empty());
  EXPECT_TRUE(answerer_.boxes().empty());
  EXPECT_FALSE(splash.isVisible());
}

// On a screen of 1024 x 768 whose windows have no frame, as on X before a
// window manager has framed them: Qt's own placement of a dialog then
// guesses a frame for the owner.
class EditionsWithoutFrames : public Editions {
 protected:
  // Qt reads QT_QPA_PLATFORM when the application object is constructed. The configuration file
  // must therefore be written first, then the variable set, and the base class's set-up called
  // last.
  static void SetUpTestSuite() {
    config_ = std::make_unique<testing_support::TempDir>();
    const std::string file = config_->Write(
        "offscreen.json",
        R"({"windowFrameMargins": false, "screens": [{"name": "S", "x": 0, "y": 0,)"
        R"( "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96}]})");
    platform_ = std::make_unique<testing_support::ScopedEnv>(
        "QT_QPA_PLATFORM", ("offscreen:configfile=" + file).c_str());
    SplashTest::SetUpTestSuite();
  }
  // Runs in the reverse order of the set-up, so that the variable and the file stay in place until
  // the base class has finished.
  static void TearDownTestSuite() {
    SplashTest::TearDownTestSuite();
    platform_.reset();
    config_.reset();
  }
  // Static because googletest calls the suite's set-up and tear-down without a fixture object; the
  // values are shared by all tests of the suite.
  static std::unique_ptr<testing_support::TempDir> config_;
  static std::unique_ptr<testing_support::ScopedEnv> platform_;
};
std::unique_ptr<testing_support::TempDir> EditionsWithoutFrames::config_;
std::unique_ptr<testing_support::ScopedEnv> EditionsWithoutFrames::platform_;

// The window shows its final layout before the choice: a start image that
// fails to decode has shrunk it. The dialog is centred on it as it is then.
TEST_F(EditionsWithoutFrames, ChoiceIsCentredOnTheSplashScreenAsItIsThen) {
  // Makes sure that the special screen configuration has taken effect. On another screen the
  // centring checks below would not test the case this suite is meant for.
  ASSERT_EQ(PrimaryScreen(), QRect(0, 0, 1024, 768));
  InstallBoth({});
  inst_->AddFile("Startbild von Tavelin.jpg", TruncatedJpeg());
  QRect dialog, splash;
  // Both rectangles are taken while the dialog is open, as that is the moment the test is about.
  // Escape then cancels the choice, which lets Start return.
  testing_support::ModalAnswer answer("TdlgSetup", [&](QWidget* window) {
    dialog = window->geometry();
    splash = splash_->geometry();
    testing_support::PressKey(window, Qt::Key_Escape);
  });
  Start();
  // If the dialog never opened, both rectangles would still be empty, and an empty rectangle
  // counts as centred in another one. This check keeps that from passing for a correct position.
  ASSERT_TRUE(answer.answered());
  EXPECT_EQ(splash.size(), QSize(572, 378));
  EXPECT_TRUE(CentredIn(splash, PrimaryScreen()));
  EXPECT_TRUE(CentredIn(dialog, splash));
}

TEST_F(Editions, BreakStillOffersTheChoiceThenInterrupts) {
  InstallBoth({"/break"});
  answerer_.ChooseEdition(true);
  TfrmMainFormSplashScreen& splash = Start();
  EXPECT_EQ(answerer_.choices(), 1);
  EXPECT_TRUE(starter_.calls().empty());
  // The choice is made before the interruption takes effect, so the path is that of the chosen
  // program. The parameters are empty because /break is not passed on and this program gets no
  // handshake.
  EXPECT_EQ(StartedProgramPath, mavro_);
  EXPECT_EQ(StartedProgramParameters, "");
  EXPECT_EQ(Status(), "Startvorgang vom Benutzer unterbrochen.");
  EXPECT_TRUE(splash.IsManualMode());
  EXPECT_TRUE(splash.isVisible());
}

TEST_F(Editions, ZjProgramAloneStartsWithoutCacheAndEnds) {
  Install({"/cache"});
  const std::string zj = inst_->AddProgram("Anwendung\\Programmversion_ZJ\\Tavelin_ZJ.exe", "2024.2.0.0");
  TfrmMainFormSplashScreen& splash = Start();
  ASSERT_EQ(starter_.calls().size(), 1u);
  EXPECT_EQ(starter_.calls()[0].file, zj);
  EXPECT_EQ(starter_.calls()[0].parameters, "");
  // Here the title names the ZJ program, as it is the only one installed. After a choice between
  // two programs the earlier title stays instead.
  EXPECT_EQ(GetApplicationTitle(), "Tavelin ZJ");
  EXPECT_FALSE(std::filesystem::exists(inst_->root().host("Lokal/Tavelin Zelvat Cache/Tavelin_ZJ.exe")));
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(BreakTimer()->isActive());
}

TEST_F(SplashTest, EmptyVersionTextLeavesTwoBlanks) {
  Install().AddProgram("Zelvatversion\\Tavelin_Zelvat.exe", "");
  Start();
  // The text puts a blank on each side of the version. With an empty version both blanks remain,
  // and the start goes ahead all the same.
  EXPECT_EQ(Status(), "Brisel Tavelin Zelvat  wird gestartet...");
  EXPECT_EQ(starter_.calls().size(), 1u);
}

// --- Start errors -----------------------------------------------------------

TEST_F(SplashTest, NoProgramShowsTheErrorAndManualMode) {
  Install();
  // The box is modal and opens inside Start, so its answer has to be arranged beforehand;
  // otherwise Start would not return.
  answerer_.AnswerBox();
  TfrmMainFormSplashScreen& splash = Start();
  ASSERT_EQ(answerer_.boxes().size(), 1u);
  const testing_support::SeenBox& box = answerer_.boxes()[0];
  EXPECT_EQ(box.caption, "Brisel Tavelin Zelvat ist nicht verfügbar!");
  EXPECT_EQ(box.text, Shown(std::string("Brisel Tavelin Zelvat kann nicht gestartet werden, da die "
                                        "Hauptanwendung nicht zur Verfügung steht!\r\n\r\n") +
                            kRequest));
  EXPECT_EQ(box.icon, QMessageBox::Warning);
  // The box belongs to the splash window.
  EXPECT_EQ(box.owner, &splash);
  EXPECT_EQ(Status(), "Brisel Tavelin Zelvat ist nicht verfügbar!");
  EXPECT_TRUE(splash.IsManualMode());
  EXPECT_TRUE(Button("btnClose")->isVisible());
  EXPECT_TRUE(starter_.calls().empty());
  EXPECT_TRUE(splash.isVisible());
}

TEST_F(SplashTest, FailingShellStartAndCloseMessageDuringTheWarning) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  starter_.SetResult(platform::kSeFileNotFound);
  // While the warning is open the close message arrives; it only empties
  // the status line, because manual mode is set before the box opens.
  std::string statusWhenAnswered = "not answered";
  // This callback runs inside Start, before the reference splash below exists, so it uses the
  // fixture's splash_.
  answerer_.AnswerBox([&](QMessageBox* box) {
    EXPECT_EQ(platform::PostWindowMessage(splash_->WindowHandle(), CloseMessageId),
              platform::PostResult::kDelivered);
    // The message is handled while the box is open: the status line empties
    // or the window closes.
    EXPECT_TRUE(WaitFor([&] { return Status().empty() || !splash_->isVisible(); }));
    statusWhenAnswered = Status();
    // Closing the box ends its modal loop and lets Start return. The status has to be read before
    // that, while the box is still open.
    box->defaultButton()->click();
  });
  TfrmMainFormSplashScreen& splash = Start();

  ASSERT_EQ(starter_.calls().size(), 1u);
  const std::string parameters = "/STARTEXE:\"C:\\Schule\\Tavelin Zelvat\" " + HandshakeTail();
  ASSERT_EQ(answerer_.boxes().size(), 1u);
  EXPECT_EQ(answerer_.boxes()[0].caption, "Brisel Tavelin Zelvat ist nicht ausführbar!");
  // The cache copy failed; the launcher does not fall back to the program.
  EXPECT_EQ(answerer_.boxes()[0].text,
            Shown("Die Hauptanwendung '" + CacheCopy() + "' konnte mit folgenden Parametern '" +
                  parameters + "' nicht erfolgreich gestartet werden!\r\n\r\n" + kRequest));
  EXPECT_EQ(answerer_.boxes()[0].icon, QMessageBox::Warning);
  // The variable starts with a text that is not empty, so this also fails if the callback was
  // never reached.
  EXPECT_TRUE(statusWhenAnswered.empty());
  EXPECT_TRUE(splash.isVisible());
  EXPECT_TRUE(splash.IsManualMode());
  EXPECT_FALSE(BreakTimer()->isActive());
  EXPECT_TRUE(Button("btnReload")->isVisible());
}

// --- Waiting: timer, close message, early end of the program ----------------

TEST_F(SplashTest, TimerSwitchesToManualMode) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  Create();
  // Creation sets 30 seconds and Start sets the timer going, so the interval is shortened in
  // between. The start sequence must keep the value it finds.
  BreakTimer()->setInterval(5);
  TfrmMainFormSplashScreen& splash = Start();
  ASSERT_TRUE(WaitFor([&] { return splash.IsManualMode(); }));
  EXPECT_EQ(Status(), "Cache muss vermutlich neu geladen werden.");
  EXPECT_FALSE(BreakTimer()->isActive());
  EXPECT_TRUE(Button("btnReload")->isVisible());
  EXPECT_TRUE(Button("btnClose")->isVisible());
  EXPECT_EQ(splash.windowTitle(), "Brisel Tavelin Zelvat Startanwendung");
}

TEST_F(SplashTest, CloseMessageEndsTheWait) {
  // With the cache off the timer does not run, so nothing but the close message can end the wait
  // here.
  Install().AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  ASSERT_TRUE(splash.isVisible());
  SendCloseMessage();
  EXPECT_TRUE(WaitFor([&] { return !splash.isVisible(); }));
}

TEST_F(SplashTest, CloseMessageInManualModeOnlyEmptiesTheStatus) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  // Opening the popup menu stops the automatic close.
  Menu()->popup(splash.mapToGlobal(QPoint(100, 100)));
  // Hiding the menu does not undo manual mode; opening it once is enough to keep the window.
  Menu()->hide();
  ASSERT_TRUE(splash.IsManualMode());
  SendCloseMessage();
  // The message is handled later, when events are processed. The emptied status proves that it has
  // arrived; checking visibility earlier would show nothing.
  ASSERT_TRUE(WaitFor([&] { return Status().empty(); }));
  EXPECT_TRUE(splash.isVisible());
  EXPECT_EQ(splash.windowTitle(), "Brisel Tavelin Zelvat Startanwendung");
  EXPECT_TRUE(Button("btnReload")->isVisible());
  EXPECT_TRUE(Button("btnClose")->isVisible());
}

struct EarlyEndCase {
  const char* name;
  // The first value tells a signal from an exit code, the second is the number: {false, 127} is
  // reported as "Code 127", {true, 11} as "Signal 11".
  platform::ProgramExit exit;
  const char* status;
};

class EarlyEnd : public SplashTest, public testing::WithParamInterface<EarlyEndCase> {};

TEST_P(EarlyEnd, FailedProgramEntersManualMode) {
  const EarlyEndCase& c = GetParam();
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  // The window polls the started program while it waits, so an end reported after Start is noticed
  // at a later poll, hence the wait.
  starter_.SetExit(c.exit);
  ASSERT_TRUE(WaitFor([&] { return splash.IsManualMode(); }));
  EXPECT_EQ(Status(), c.status);
  EXPECT_FALSE(BreakTimer()->isActive());
  EXPECT_TRUE(Button("btnReload")->isVisible());
  EXPECT_TRUE(Button("btnClose")->isVisible());
  EXPECT_TRUE(splash.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyEnd,
    testing::Values(EarlyEndCase{"MissingLibrary", {false, 127},
                                 "Brisel Tavelin Zelvat wurde unerwartet beendet (Code 127)."},
                    EarlyEndCase{"Crash", {true, 11},
                                 "Brisel Tavelin Zelvat wurde unerwartet beendet (Signal 11)."}),
    [](const testing::TestParamInfo<EarlyEndCase>& info) { return info.param.name; });

TEST_F(SplashTest, ProgramEndingWithStatusZeroChangesNothing) {
  Install({"/cache"}).AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  starter_.SetExit(platform::ProgramExit{false, 0});
  // The count is taken after SetExit, so the next poll already sees the ended program. Without
  // waiting for that poll the checks below would pass before the window had looked at the result.
  const int polls = starter_.polls;
  ASSERT_TRUE(WaitFor([&] { return starter_.polls > polls; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(splash.IsManualMode());
  EXPECT_EQ(Status(), "Brisel Tavelin Zelvat 2024.1.1 wird gestartet...");
  // The wait goes on as before, so the timer can still switch to manual mode if no close message
  // comes.
  EXPECT_TRUE(BreakTimer()->isActive());
  // The close message still closes the window.
  SendCloseMessage();
  EXPECT_TRUE(WaitFor([&] { return !splash.isVisible(); }));
}

// --- Activation and keys ----------------------------------------------------

TEST_F(SplashTest, FirstActivationRunsTheSequenceOnce) {
  Install().AddProgram(kProgramA, "2024.1.1.0");
  // Shows the window directly instead of calling Start, so that it is the real activation that
  // sets off the sequence.
  TfrmMainFormSplashScreen& splash = Create();
  splash.show();
  ASSERT_TRUE(WaitFor([&] { return splash.IsActivated() && !starter_.calls().empty(); }));
  // Each round activates the window twice, by event and by direct call, which makes six further
  // activations after the first.
  for (int i = 0; i < 3; ++i) {
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&splash, &activate);
    splash.FormActivate();
  }
  // Lets a sequence that was merely queued by these activations run, so that a second start would
  // show in the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(starter_.calls().size(), 1u);
}

TEST_F(SplashTest, EscClosesOnlyWhileTheCloseButtonShows) {
  Install().AddProgram(kProgramA, "2024.1.1.0");
  TfrmMainFormSplashScreen& splash = Start();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&splash, &escape);
  EXPECT_TRUE(splash.isVisible());
  // Manual mode makes btnClose visible, and with it the Escape key takes effect. The event sent
  // before, while the button was hidden, must leave the window open.
  splash.EnterManualMode();
  QApplication::sendEvent(&splash, &escape);
  EXPECT_FALSE(splash.isVisible());
}

}  // namespace
