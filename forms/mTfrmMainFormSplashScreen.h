// The launcher's main window: the splash screen that runs the start
// sequence, starts the program with the launch handshake, waits for its
// close message and offers the cache commands in manual mode.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/mCacheUpdate.h"
#include "app/mEarlyReads.h"
#include "forms/AnchorLayout.h"
#include "support/uReadMemo.h"

class QAction;
class QMenu;
class QSocketNotifier;
class QTimer;
class StoredPicturesAhead;
class TransferBar;

namespace Ui {
class TfrmMainFormSplashScreen;
}

namespace platform {
class MessageWindow;
}

/// The number of the registered close message, fixed once the splash window
/// exists (0 before).
extern uint32_t CloseMessageId;

class TfrmMainFormSplashScreen : public QWidget, public CacheWindow {
  Q_OBJECT

 public:
  /// Creates the window (hidden), its window handle and the close message.
  /// With `early`, the window and its start sequence begin with the reads
  /// begun there; it must outlive the start sequence. With `pictures`, the
  /// window shows the stored pictures decoded there.
  explicit TfrmMainFormSplashScreen(EarlyReads* early = nullptr,
                                    StoredPicturesAhead* pictures = nullptr,
                                    QWidget* parent = nullptr);
  ~TfrmMainFormSplashScreen() override;

  /// Runs the start sequence the first time it is called; later calls do
  /// nothing. Called on the window's first activation.
  void FormActivate();

  /// The start sequence: finds the program, offers the edition choice,
  /// checks the cache, starts the program and waits, or switches to manual
  /// mode when the start fails or is interrupted.
  void RunStartSequence();

  /// Sets the status line; processes pending messages when it changed.
  void SetStatus(const std::string& text) override;

  /// Shows a start error in the status line and in a warning box captioned
  /// `statusText`, then switches to manual mode.
  void ShowStartError(const std::string& statusText, const std::string& message);

  /// Switches to manual mode: the window no longer closes by itself, the
  /// timer stops, the buttons show.
  void EnterManualMode();

  /// Fits the optional start image into the layout. Only the file's header
  /// is read here; the picture is decoded by ShowStartImage.
  void LoadStartImage();

  /// Decodes and shows the start image that LoadStartImage made room for,
  /// once; a picture that cannot be decoded after all gives the designed
  /// layout back. Does nothing when no start image waits.
  void ShowStartImage();

  /// A manual cache command (recreation or synchronisation), optionally
  /// followed by a new start sequence. Returns whether the update run
  /// succeeded; false at once when the cache is off.
  bool RunCacheCommand(bool recreate, bool restart);

  /// The window handle that started programs send the close message to.
  uint32_t WindowHandle() const;

  /// The window's state flags.
  bool IsActivated() const { return Activated; }
  bool IsManualMode() const { return ManualMode; }
  bool IsCacheUpdating() const { return CacheUpdating; }

  // The update run's view of the window.
  void SetBusyCursor(bool busy) override;
  void SetCacheUpdating(bool updating) override;
  /// Shows the synchroniser's progress text, at most every
  /// kCaptionInterval; a text that comes sooner is kept and shown when that
  /// interval has passed, before the next status text or when the update
  /// run ends, whichever comes first.
  void SetCaption(const std::string& caption) override;
  /// Processes pending messages; during an update run at most every
  /// kRunMessageInterval, the requests in between return at once.
  void ProcessMessages() override;
  /// Shows the files and bytes done in the progress bar under the status
  /// line, which shows during update runs only, and processes messages as
  /// ProcessMessages does.
  void SetTransfer(const TransferProgress& progress) override;
  /// The progress bar under the status line.
  const TransferBar* TransferDisplay() const { return Transfer; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetUpControls(StoredPicturesAhead* pictures);
  void SetUpMenu();
  void SetUpMessageWindow();
  void SetClientHeight(int height);
  void ShowPendingCaption();
  void ShowEditionPicture();
  void BringToFront();
  void EndApplication();
  void HandleCloseMessage();
  void ApplyMenuRules();
  void StartWatchingProgram(const std::string& title);
  void StopWatchingProgram();
  void OpenFolder(const std::string& folder);

  void advTimerBreakTimer();
  void popCloseClick();
  void popMenuPopup();
  void popInfosClick();
  void popFehlersucheClick();
  void popAppFolderClick();
  void popCacheRecreateClick();
  void popCacheUpdateClick();
  void popCacheOpenClick();
  void btnReloadClick();
  void ReadWindowMessages();
  void PollStartedProgram();

  std::unique_ptr<Ui::TfrmMainFormSplashScreen> ui;
  AnchorLayout Anchors;
  TransferBar* Transfer = nullptr;
  QTimer* advTimerBreak = nullptr;
  QMenu* popMenu = nullptr;
  QAction* popInfos = nullptr;
  QAction* popFehlersuche = nullptr;
  QAction* popAppFolder = nullptr;
  QAction* popCacheSep = nullptr;
  QAction* popCacheRecreate = nullptr;
  QAction* popCacheUpdate = nullptr;
  QAction* popCacheOpen = nullptr;
  QAction* popSep9 = nullptr;
  QAction* popClose = nullptr;

  std::unique_ptr<platform::MessageWindow> Messages;
  QSocketNotifier* MessageNotifier = nullptr;

  // Asks after the started programs, which reaps those that ended. Until the
  // program sends the close message its end is reported, so that a program
  // that fails at once does not leave the user waiting.
  QTimer* ProgramWatch = nullptr;
  std::string WatchedTitle;
  bool ReportProgramEnd = false;

  // The start image waiting to be decoded, the size of its place, and the
  // designed places of the controls it moves.
  std::string StartImagePath;
  QSize StartImagePlace;
  QRect DesignedLogo;
  QRect DesignedDesktop;

  // The progress text waiting to be shown, and when the last one was.
  QTimer* CaptionTimer = nullptr;
  std::string PendingCaption;  // converted only when shown
  bool CaptionPending = false;
  std::chrono::steady_clock::time_point LastCaptionShown{};
  // When an update run last had its messages processed.
  std::chrono::steady_clock::time_point LastMessagesProcessed{};

  // What the window read while it was made (the settings file's text) and
  // the reads begun for it when the launcher started, for the start
  // sequence to begin with.
  CarriedReads CreationReads;
  // The reads begun when the launcher started, until the start sequence
  // takes the rest of them.
  EarlyReads* Early = nullptr;

  bool Activated = false;
  bool ManualMode = false;
  bool CacheUpdating = false;
  bool BusyCursor = false;
};
