#include "forms/mTfrmMainFormSplashScreen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/mApp.h"
#include "app/mCache.h"
#include "app/mCacheTurn.h"
#include "app/mHandshake.h"
#include "app/mStartTexts.h"
#include "app/mStartedProgram.h"
#include "forms/QtMessageBox.h"
#include "forms/TransferBar.h"
#include "forms/mFormSupport.h"
#include "forms/mPictures.h"
#include "forms/mTdlgInfos.h"
#include "forms/mTdlgSetup.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/self.h"
#include "platform/windowmessages.h"
#include "support/uDialogs.h"
#include "support/uFiles.h"
#include "support/uReadMemo.h"
#include "support/uStrings.h"
#include "ui_mTfrmMainFormSplashScreen.h"

uint32_t CloseMessageId = 0;

namespace {

constexpr int kClientWidth = 572;
constexpr int kClientHeight = 378;
constexpr int kClientHeightWithStartImage = 465;
constexpr int kBreakInterval = 30000;
// How often the started program is asked whether it has ended.
constexpr int kProgramWatchInterval = 150;

/// `wanted` when that font family is installed; else the family the system
/// uses for sans-serif text.
QString DesignFamily(const QString& wanted) {
  if (QFontDatabase::hasFamily(wanted)) return wanted;
  QFont probe(QStringLiteral("sans-serif"));
  probe.setStyleHint(QFont::SansSerif);
  return QFontInfo(probe).family();
}

/// A font of fixed pixel height: the window is not scaled with the screen's
/// text size.
QFont DesignFont(const char* family, int pixels, bool bold) {
  QFont font(DesignFamily(QString::fromLatin1(family)));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

/// A text as Qt shows it: line breaks written as CR LF become one break.
QString DisplayText(const std::string& text) {
  QString result = Q(text);
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return result;
}

/// Centres the window on the primary screen; nothing happens without one.
void CentreOnPrimaryScreen(QWidget* window) {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    CentreClientArea(window, screen->geometry());
}

// Taken by value: a picture already in the screen's format becomes the
// pixmap without a copy.
void ShowPicture(QLabel* label, QImage image) {
  label->setPixmap(QPixmap::fromImage(std::move(image)));
}


}  // namespace

TfrmMainFormSplashScreen::TfrmMainFormSplashScreen(EarlyReads* early,
                                                   StoredPicturesAhead* pictures, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmMainFormSplashScreen>()),
      Early(early) {
  // The controls and their stored pictures read no file; meanwhile the
  // early reads go on.
  ui->setupUi(this);
  SetUpControls(pictures);
  // The menu rules and the start image read the settings file and look
  // for files of the installation: each once.
  CarriedReads earlyReads = early ? early->TakeForWindow() : CarriedReads{};
  const ReadMemo creationReads(earlyReads);
  SetUpMenu();

  // FormCreate.
  StartedProgramPath.clear();
  StartedProgramParameters.clear();
  Activated = false;
  ManualMode = false;
  CacheUpdating = false;
  SetApplicationTitle(kSplashTitle);
  setWindowTitle(Q(kSplashTitle));
  SetStatus(std::string(kSplashTitle) + " wird initialisiert...");
  LoadStartImage();
  SetUpMessageWindow();
  CloseMessageId = platform::RegisterWindowMessage(CloseMessageName(WindowHandle()));

  CentreOnPrimaryScreen(this);
  SetMessageBoxOwner(this);
  earlyReads.texts = creationReads.Texts();
  CreationReads = std::move(earlyReads);
}

TfrmMainFormSplashScreen::~TfrmMainFormSplashScreen() {
  SetMessageBoxOwner(nullptr);
  if (BusyCursor) QApplication::restoreOverrideCursor();
}

void TfrmMainFormSplashScreen::SetUpControls(StoredPicturesAhead* pictures) {
  setFixedSize(kClientWidth, kClientHeight);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setFont(DesignFont("MS Sans Serif", 11, false));

  // Pictures and labels fill no background of their own: the window's white
  // shows through.
  const auto stored = [pictures](StoredPicture which) {
    return pictures ? pictures->Take(which) : LoadStoredPicture(which);
  };
  ShowPicture(ui->advLogo, stored(StoredPicture::Logo));
  ShowPicture(ui->advImage_Desktop, stored(StoredPicture::Desktop));
  ShowPicture(ui->advImage_Zelvat, stored(StoredPicture::Zelvat));
  ui->advImage_Zelvat->hide();

  ui->labWait->setFont(DesignFont("Tahoma", 16, true));
  QPalette blue = ui->labWait->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 155, 227));
  ui->labWait->setPalette(blue);
  ui->labStatus->setFont(DesignFont("Tahoma", 12, false));
  for (QLabel* label : {ui->labWait, ui->labStatus}) label->setTextFormat(Qt::PlainText);

  QFont bold = font();
  bold.setBold(true);
  ui->btnReload->setFont(bold);
  ui->btnReload->hide();
  ui->btnClose->hide();
  ui->btnReload->setAutoDefault(false);
  ui->btnClose->setAutoDefault(false);
  connect(ui->btnReload, &QPushButton::clicked, this, [this] { btnReloadClick(); });
  connect(ui->btnClose, &QPushButton::clicked, this, [this] { popCloseClick(); });

  // A thin bar under the status line, clear of the buttons above it, for
  // the progress of update runs.
  Transfer = new TransferBar(this);
  Transfer->setObjectName(QStringLiteral("Transfer"));
  Transfer->setGeometry(ui->labStatus->x(), 367, ui->labStatus->width(), 4);
  Transfer->hide();

  const QSize client(kClientWidth, kClientHeight);
  Anchors.Add(ui->advLogo, kAnchorTop | kAnchorRight, client);
  Anchors.Add(ui->advImage_Desktop, kAnchorLeft | kAnchorTop | kAnchorRight, client);
  Anchors.Add(ui->advImage_Zelvat, kAnchorLeft | kAnchorTop | kAnchorRight, client);
  Anchors.Add(ui->labWait, kAnchorLeft | kAnchorRight | kAnchorBottom, client);
  Anchors.Add(ui->labStatus, kAnchorLeft | kAnchorRight | kAnchorBottom, client);
  Anchors.Add(Transfer, kAnchorLeft | kAnchorRight | kAnchorBottom, client);
  Anchors.Add(ui->btnReload, kAnchorRight | kAnchorBottom, client);
  Anchors.Add(ui->btnClose, kAnchorRight | kAnchorBottom, client);

  advTimerBreak = new QTimer(this);
  advTimerBreak->setObjectName(QStringLiteral("advTimerBreak"));
  advTimerBreak->setInterval(kBreakInterval);
  connect(advTimerBreak, &QTimer::timeout, this,
          [this] { Guarded([this] { advTimerBreakTimer(); }); });

  ProgramWatch = new QTimer(this);
  ProgramWatch->setInterval(kProgramWatchInterval);
  connect(ProgramWatch, &QTimer::timeout, this, [this] { PollStartedProgram(); });

  CaptionTimer = new QTimer(this);
  CaptionTimer->setSingleShot(true);
  connect(CaptionTimer, &QTimer::timeout, this, [this] { ShowPendingCaption(); });
}

void TfrmMainFormSplashScreen::SetUpMenu() {
  popMenu = new QMenu(this);
  popMenu->setObjectName(QStringLiteral("popMenu"));
  auto item = [this](const char* name, const char* caption, QKeySequence shortcut,
                     void (TfrmMainFormSplashScreen::*handler)()) {
    QAction* action = popMenu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    // The shortcut keys act while the window is active, also with the menu
    // closed.
    addAction(action);
    return action;
  };
  auto separator = [this](const char* name) {
    QAction* action = popMenu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
  };
  popInfos = item("popInfos", "&Infos...", QKeySequence(Qt::CTRL | Qt::Key_I),
                  &TfrmMainFormSplashScreen::popInfosClick);
  popFehlersuche = item("popFehlersuche", "&Fehlersuche...", QKeySequence(Qt::CTRL | Qt::Key_F),
                        &TfrmMainFormSplashScreen::popFehlersucheClick);
  popAppFolder =
      item("popAppFolder", "&Ordner der Startanwendung öffnen", QKeySequence(Qt::CTRL | Qt::Key_W),
           &TfrmMainFormSplashScreen::popAppFolderClick);
  popCacheSep = separator("popCacheSep");
  popCacheRecreate =
      item("popCacheRecreate", "Cache &neu erstellen", QKeySequence(Qt::CTRL | Qt::Key_N),
           &TfrmMainFormSplashScreen::popCacheRecreateClick);
  popCacheUpdate = item("popCacheUpdate", "Cache &aktualisieren", QKeySequence(Qt::Key_F5),
                        &TfrmMainFormSplashScreen::popCacheUpdateClick);
  popCacheOpen = item("popCacheOpen", "&Order vom Cache öffnen", QKeySequence(Qt::CTRL | Qt::Key_O),
                      &TfrmMainFormSplashScreen::popCacheOpenClick);
  popSep9 = separator("popSep9");
  popClose =
      item("popClose", "S&chliessen", QKeySequence(), &TfrmMainFormSplashScreen::popCloseClick);
  popMenu->setDefaultAction(popCacheUpdate);
  connect(popMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { popMenuPopup(); }); });
  ApplyMenuRules();
}

void TfrmMainFormSplashScreen::SetUpMessageWindow() {
  Messages = std::make_unique<platform::MessageWindow>();
  if (Messages->Descriptor() < 0) {
    // Without a socket no program can close the splash screen; an
    // administrator finds the reason here.
    const std::string line = "Tavelin Zelvat: no program can close the splash screen, " +
                             Messages->Failure() + "\n";
    std::fputs(line.c_str(), stderr);
    return;
  }
  MessageNotifier = new QSocketNotifier(Messages->Descriptor(), QSocketNotifier::Read, this);
  connect(MessageNotifier, &QSocketNotifier::activated, this, [this] { ReadWindowMessages(); });
}

uint32_t TfrmMainFormSplashScreen::WindowHandle() const {
  return Messages ? Messages->Handle() : 0;
}

// ---------------------------------------------------------------------------
// Window events

bool TfrmMainFormSplashScreen::event(QEvent* event) {
  const bool result = QWidget::event(event);
  if (event->type() == QEvent::WindowActivate) FormActivate();
  return result;
}

void TfrmMainFormSplashScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Some platforms never activate a window nobody clicked on; the first
  // showing starts the sequence there.
  QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TfrmMainFormSplashScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Anchors.Apply(size());
}

void TfrmMainFormSplashScreen::contextMenuEvent(QContextMenuEvent* event) {
  popMenu->popup(event->globalPos());
  event->accept();
}

void TfrmMainFormSplashScreen::keyPressEvent(QKeyEvent* event) {
  // Esc closes the window like btnClose, while that button can be used.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
      ui->btnClose->isVisible() && ui->btnClose->isEnabled()) {
    ui->btnClose->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TfrmMainFormSplashScreen::closeEvent(QCloseEvent* event) {
  advTimerBreak->stop();
  StopWatchingProgram();
  ProgramWatch->stop();
  QWidget::closeEvent(event);
}

void TfrmMainFormSplashScreen::FormActivate() {
  if (Activated) return;
  Activated = true;
  Guarded([this] { RunStartSequence(); });
  // At the latest before the window is painted with the program started.
  QTimer::singleShot(0, this, [this] { Guarded([this] { ShowStartImage(); }); });
}

// ---------------------------------------------------------------------------
// Start sequence

void TfrmMainFormSplashScreen::LoadStartImage() {
  const std::string path = GetStartImagePath();
  // Decoding a photo takes longer than the whole start: here only its header
  // is checked, and the picture follows once the program has been started.
  if (path.empty() || !ProbeJpegFile(path)) {
    ShowEditionPicture();
    return;
  }
  DesignedLogo = ui->advLogo->geometry();
  DesignedDesktop = ui->advImage_Desktop->geometry();
  QRect logo = DesignedLogo;
  QRect desktop = DesignedDesktop;
  logo.moveTop(18);
  desktop.moveTop(logo.top() + logo.height() + 8);
  desktop.setHeight(desktop.height() - (logo.height() + 5));
  StartImagePath = path;
  StartImagePlace = desktop.size();
  // The start image fills the picture's place, stretched to its size; the
  // place stays empty until it is decoded.
  ui->advImage_Desktop->setScaledContents(true);
  ui->advImage_Desktop->clear();
  Anchors.SetBounds(ui->advLogo, logo, size());
  Anchors.SetBounds(ui->advImage_Desktop, desktop, size());
  SetClientHeight(kClientHeightWithStartImage);
}

void TfrmMainFormSplashScreen::ShowStartImage() {
  if (StartImagePath.empty()) return;
  const std::string path = std::move(StartImagePath);
  StartImagePath.clear();
  const QImage image = LoadJpegFile(path, StartImagePlace);
  if (!image.isNull()) {
    ShowPicture(ui->advImage_Desktop, image);
    return;
  }
  // The header promised a picture the data does not hold: the window looks
  // as it does without a start image.
  SetClientHeight(kClientHeight);
  Anchors.SetBounds(ui->advLogo, DesignedLogo, size());
  Anchors.SetBounds(ui->advImage_Desktop, DesignedDesktop, size());
  ui->advImage_Desktop->setScaledContents(false);
  ShowPicture(ui->advImage_Desktop, LoadStoredPicture(StoredPicture::Desktop));
  ShowEditionPicture();
}

void TfrmMainFormSplashScreen::ShowEditionPicture() {
  if (!IsZelvatEdition()) return;
  QRect zelvat = ui->advImage_Zelvat->geometry();
  zelvat.moveLeft(ui->advImage_Desktop->x());
  Anchors.SetBounds(ui->advImage_Zelvat, zelvat, size());
  ui->advImage_Desktop->hide();
  ui->advImage_Zelvat->show();
}

void TfrmMainFormSplashScreen::SetClientHeight(int height) {
  setFixedSize(width(), height);
  // A hidden window gets its resize event only when shown; the controls
  // move at once.
  Anchors.Apply(size());
  // The window grows or shrinks about its centre, so it stays centred.
  CentreOnPrimaryScreen(this);
}

void TfrmMainFormSplashScreen::RunStartSequence() {
  // The status shows while the early reads may still wait for the share.
  std::string title = kSplashTitle;
  SetStatus(title + " wird geprüft...");
  // The start looks at the settings file, the program slots and the
  // version resources several times; on a share each look waits a round
  // trip. What it read is kept until the program has been started; it
  // begins with the settings file as the window read it and with what was
  // read while the launcher started, unless those files changed since.
  CarriedReads carried = std::exchange(CreationReads, {});
  if (EarlyReads* const early = std::exchange(Early, nullptr)) carried.Add(early->TakeForStart());
  const ReadMemo startReads(carried);
  LookAheadAtProgramSlots();
  std::string programPath = GetCurrentProgramPath();
  if (programPath.empty()) {
    ShowStartError(title + " ist nicht verfügbar!",
                   GetApplicationTitle() +
                       " kann nicht gestartet werden, da die Hauptanwendung nicht zur Verfügung "
                       "steht!");
    return;
  }
  bool zj = IsZjProgram(programPath);
  ui->labStatus->setToolTip(Q(programPath));
  title = RunTitle(zj);
  SetApplicationTitle(title);
  const std::string all = " " + LowerAscii(GetParameters(false)) + " ";
  BringToFront();

  const std::string zelvatPath = GetProgramPath(kSlotZelvat);
  const std::string zjPath = GetProgramPath(kSlotZj);
  const bool offerChoice = LowerAscii(programPath) == LowerAscii(zelvatPath) &&
                           FileExists(zelvatPath) && FileExists(zjPath);
  bool interrupted = all.find(" /break ") != std::string::npos;
  if (!interrupted) interrupted = platform::IsShiftHeld();

  if (offerChoice) {
    // The user looks at the whole window while choosing.
    ShowStartImage();
    BringToFront();
    setWindowTitle(Q(kSplashTitle));
    SetStatus("");
    const int slot = ChooseProgram(this);
    if (slot < 0) {
      EndApplication();
      return;
    }
    programPath = GetProgramPath(slot);
    ui->labStatus->setToolTip(Q(programPath));
    zj = IsZjProgram(programPath);
    title = RunTitle(zj);
  }

  std::string runPath = programPath;
  // Held from the cache check to the start of the program, so that no other
  // launcher of the user replaces the cache copy in between.
  std::unique_ptr<platform::FolderTurn> cacheTurn;
  if (GetCacheMode() >= 1 && !zj && !interrupted) {
    SetStatus("Lokaler Cache wird geprüft...");
    cacheTurn = AwaitCacheTurn(*this);
    const std::string cacheCopy = CheckCache(*this, programPath, true);
    if (!cacheCopy.empty()) {
      runPath = cacheCopy;
      ui->labStatus->setToolTip(
          ui->labStatus->toolTip() +
          DisplayText("\r\n\r\nProgramm wird vom lokalen Cache ausgeführt: \r\n" + cacheCopy));
    }
  }

  SetStatus(title + " " + GetProgramVersionText(runPath) + " wird gestartet...");
  const std::string parameters =
      BuildLaunchParameters(GetParameters(true), programPath, runPath, platform::ExecutablePath(),
                            zj, WindowHandle(), CloseMessageId);
  QCoreApplication::processEvents();
  StartedProgramPath = runPath;
  StartedProgramParameters = parameters;

  if (interrupted) {
    BringToFront();
    setWindowTitle(Q(kSplashTitle));
    SetStatus("Startvorgang vom Benutzer unterbrochen.");
    EnterManualMode();
    return;
  }

  if (GetCacheMode() >= 1)
    advTimerBreak->start();
  else
    advTimerBreak->stop();
  const bool started = ShellOpen(runPath, parameters);
  cacheTurn.reset();
  if (!started) {
    // The box asks the user to call for help; the error output tells the
    // administrator the likely cause.
    if (platform::LacksExecuteBits(runPath))
      std::fprintf(stderr, "%s\n", NotExecutableNote(runPath).c_str());
    ShowStartError(title + " ist nicht ausführbar!",
                   "Die Hauptanwendung '" + runPath + "' konnte mit folgenden Parametern '" +
                       parameters + "' nicht erfolgreich gestartet werden!");
    return;
  }
  if (zj) {
    // The ZJ program takes no part in the handshake: nothing to wait for.
    advTimerBreak->stop();
    EndApplication();
    return;
  }
  ShowStartImage();
  StartWatchingProgram(title);
}

void TfrmMainFormSplashScreen::SetStatus(const std::string& text) {
  // A held-back progress text comes first, so the texts keep their order.
  ShowPendingCaption();
  const QString shown = Q(text);
  if (ui->labStatus->text() == shown) return;
  ui->labStatus->setText(shown);
  QCoreApplication::processEvents();
}

void TfrmMainFormSplashScreen::ShowStartError(const std::string& statusText,
                                              const std::string& message) {
  ManualMode = true;
  ShowStartImage();
  setWindowTitle(Q(GetApplicationTitle()));
  SetStatus(statusText);
  ShowMessageBox(StartErrorText(message), kMbIconExclamation, statusText);
  EnterManualMode();
}

void TfrmMainFormSplashScreen::EnterManualMode() {
  ShowStartImage();
  ManualMode = true;
  advTimerBreak->stop();
  SetApplicationTitle(kManualModeTitle);
  setWindowTitle(Q(GetApplicationTitle()));
  ui->labWait->setText(Q(kSplashTitle));
  ui->btnClose->show();
  ui->btnReload->setVisible(GetCacheMode() >= 1);
}

void TfrmMainFormSplashScreen::advTimerBreakTimer() {
  advTimerBreak->stop();
  SetStatus("Cache muss vermutlich neu geladen werden.");
  EnterManualMode();
}

void TfrmMainFormSplashScreen::BringToFront() {
  raise();
  activateWindow();
}

void TfrmMainFormSplashScreen::EndApplication() {
  advTimerBreak->stop();
  StopWatchingProgram();
  ProgramWatch->stop();
  close();
  QCoreApplication::quit();
}

void TfrmMainFormSplashScreen::popCloseClick() { close(); }

// ---------------------------------------------------------------------------
// The close message and the started program

void TfrmMainFormSplashScreen::ReadWindowMessages() {
  for (const platform::WindowMessage& message : Messages->TakeMessages()) {
    // Every other message is left to the default handling, which ignores it.
    if (message.message == CloseMessageId) HandleCloseMessage();
  }
}

void TfrmMainFormSplashScreen::HandleCloseMessage() {
  // The program has answered: its later end is no failure to report.
  StopWatchingProgram();
  if (ManualMode) {
    SetStatus("");
    return;
  }
  close();
}

void TfrmMainFormSplashScreen::StartWatchingProgram(const std::string& title) {
  WatchedTitle = title;
  ReportProgramEnd = true;
  ProgramWatch->start();
}

void TfrmMainFormSplashScreen::StopWatchingProgram() { ReportProgramEnd = false; }

void TfrmMainFormSplashScreen::PollStartedProgram() {
  // Asking also reaps every started program that has ended, the folders
  // opened from the menu included, so the timer goes on after a report.
  const std::optional<platform::ProgramExit> exit = platform::Processes().StartedProgramExit();
  if (!exit || !ReportProgramEnd) return;
  ReportProgramEnd = false;
  const std::string text = UnexpectedEndText(WatchedTitle, exit->signaled, exit->code);
  if (text.empty()) return;
  SetStatus(text);
  EnterManualMode();
}
