// What the folder synchroniser needs from the window that runs it: a status
// caption and the files and bytes done for its progress, the message pump
// that keeps the window responsive, and the one error box of a run. The
// splash screen implements it; a program without a window passes its own.
#pragma once

#include <cstdint>
#include <string>

#include "app/TransferProgress.h"

class SyncProgress {
 public:
  virtual ~SyncProgress() = default;

  /// Shows `caption` as the status text.
  virtual void SetCaption(const std::string& caption) = 0;

  /// Processes pending window messages.
  virtual void ProcessMessages() = 0;

  /// Shows a modal error box and returns when it is closed. The default
  /// shows it with ShowMessageBox.
  virtual void ShowError(const std::string& text, uint32_t flags, const std::string& caption);

  /// Shows how far the copying has come. The default shows nothing.
  virtual void SetTransfer(const TransferProgress& progress) { (void)progress; }
};
