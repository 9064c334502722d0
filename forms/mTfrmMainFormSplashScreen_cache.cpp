// The splash screen's side of the cache: the update run's view of the
// window (status captions, the progress bar, the message pump, the cursor
// and the CacheUpdating flag), the popup menu and the cache commands.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/mApp.h"
#include "app/mCache.h"
#include "app/mCacheTurn.h"
#include "forms/TransferBar.h"
#include "forms/mFormSupport.h"
#include "forms/mTdlgInfos.h"
#include "forms/mTfrmMainFormSplashScreen.h"
#include "platform/turns.h"
#include "support/uDialogs.h"
#include "support/uFiles.h"
#include "support/uReadMemo.h"
#include "ui_mTfrmMainFormSplashScreen.h"

namespace {

// The synchroniser reports every copied file; setting and painting the
// status line that often would cost more than the copying. Its progress
// shows at most this often.
constexpr std::chrono::milliseconds kCaptionInterval(50);
// During an update run the synchroniser asks for message processing several
// times per file; the window stays responsive when it happens this often.
constexpr std::chrono::milliseconds kRunMessageInterval(5);

}  // namespace

// ---------------------------------------------------------------------------
// Cache commands and the popup menu

void TfrmMainFormSplashScreen::SetBusyCursor(bool busy) {
  if (busy == BusyCursor) return;
  BusyCursor = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TfrmMainFormSplashScreen::SetCacheUpdating(bool updating) {
  // An update run takes far longer than decoding the start image; the
  // window is complete while it runs.
  if (updating) ShowStartImage();
  CacheUpdating = updating;
  // The progress bar belongs to the run: empty when it starts, gone when
  // it ends.
  Transfer->SetProgress({});
  Transfer->setVisible(updating);
  // The run's first request for message processing is served at once.
  LastMessagesProcessed = {};
  // The run's last progress text stays visible once it ends.
  if (!updating) ShowPendingCaption();
  // The shortcut keys act with the menu closed: keep the cache commands
  // disabled for the whole run, not only when the menu opens.
  ApplyMenuRules();
}

void TfrmMainFormSplashScreen::SetCaption(const std::string& caption) {
  PendingCaption = caption;
  CaptionPending = true;
  const auto elapsed = std::chrono::steady_clock::now() - LastCaptionShown;
  if (elapsed >= kCaptionInterval) {
    ShowPendingCaption();
  } else if (!CaptionTimer->isActive()) {
    // Fires while the synchroniser processes messages.
    const auto rest =
        std::chrono::ceil<std::chrono::milliseconds>(kCaptionInterval - elapsed);
    CaptionTimer->start(rest);
  }
}

void TfrmMainFormSplashScreen::ShowPendingCaption() {
  if (!CaptionPending) return;
  CaptionPending = false;
  CaptionTimer->stop();
  LastCaptionShown = std::chrono::steady_clock::now();
  ui->labStatus->setText(QString::fromStdString(PendingCaption));
}

void TfrmMainFormSplashScreen::ProcessMessages() {
  if (CacheUpdating) {
    const auto now = std::chrono::steady_clock::now();
    if (now - LastMessagesProcessed < kRunMessageInterval) return;
    LastMessagesProcessed = now;
  }
  QCoreApplication::processEvents();
}

void TfrmMainFormSplashScreen::SetTransfer(const TransferProgress& progress) {
  Transfer->SetProgress(progress);
  ProcessMessages();
}

void TfrmMainFormSplashScreen::ApplyMenuRules() {
  const bool cacheOn = GetCacheMode() >= 1;
  for (QAction* action : {popCacheOpen, popCacheSep, popCacheUpdate, popCacheRecreate})
    action->setVisible(cacheOn);
  popCacheUpdate->setEnabled(!CacheUpdating);
  popCacheRecreate->setEnabled(!CacheUpdating);
}

void TfrmMainFormSplashScreen::popMenuPopup() {
  EnterManualMode();
  ApplyMenuRules();
}

void TfrmMainFormSplashScreen::popInfosClick() {
  EnterManualMode();
  ShowInfos(false, this);
}

void TfrmMainFormSplashScreen::popFehlersucheClick() {
  EnterManualMode();
  ShowInfos(true, this);
}

void TfrmMainFormSplashScreen::popAppFolderClick() { OpenFolder(GetAppFolder()); }

void TfrmMainFormSplashScreen::popCacheRecreateClick() { RunCacheCommand(true, false); }

void TfrmMainFormSplashScreen::popCacheUpdateClick() { RunCacheCommand(false, false); }

void TfrmMainFormSplashScreen::popCacheOpenClick() { OpenFolder(GetCacheFolder(true)); }

void TfrmMainFormSplashScreen::OpenFolder(const std::string& folder) {
  if (!FolderExists(folder)) return;
  // The file manager becomes the most recently started program: its end is
  // not the end of the program the window waits for.
  StopWatchingProgram();
  OpenInExplorer(folder);
  ProgramWatch->start();
}

void TfrmMainFormSplashScreen::btnReloadClick() {
  Guarded([this] { RunCacheCommand(false, true); });
}

bool TfrmMainFormSplashScreen::RunCacheCommand(bool recreate, bool restart) {
  // Also when the menu opened during a start: the command reads the file
  // system itself, never what that start kept of it.
  const FreshReads fresh;
  if (GetCacheMode() < 1) return false;
  EnterManualMode();
  // The user has taken over; the program started before is no longer
  // watched.
  StopWatchingProgram();
  ui->btnReload->setEnabled(false);
  ui->btnClose->setEnabled(false);
  QCoreApplication::processEvents();
  auto enableButtons = [this] {
    ui->btnReload->setEnabled(GetCacheMode() >= 1);
    ui->btnClose->setEnabled(true);
  };
  bool result = false;
  try {
    bool updated = false;
    {
      // The same turns as the start sequence; released before a restart
      // takes its own.
      const std::unique_ptr<platform::FolderTurn> cacheTurn = AwaitCacheTurn(*this);
      updated = RunCacheUpdate(*this, GetCurrentProgramPath(), recreate, true);
    }
    if (updated) {
      result = true;
      if (restart) {
        SetStatus(CacheReloadStatusText(recreate));
        ManualMode = false;
        QCoreApplication::processEvents();
        RunStartSequence();
      } else {
        ShowMessageBox(CacheCommandSuccessText(recreate), kMbIconInformation,
                       windowTitle().toStdString());
      }
    } else {
      ShowMessageBox(CacheCommandFailureText(recreate), kMbIconHand, windowTitle().toStdString());
    }
  } catch (...) {
    enableButtons();
    throw;
  }
  enableButtons();
  return result;
}
