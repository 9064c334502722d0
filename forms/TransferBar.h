// A thin bar under the splash screen's status line that shows how far an
// update run's copying has come; its tool tip gives the files and bytes.
#pragma once

#include <QWidget>

#include "app/TransferProgress.h"

class TransferBar : public QWidget {
 public:
  explicit TransferBar(QWidget* parent = nullptr);

  /// Shows `progress`; repaints only when the filled width changes.
  void SetProgress(const TransferProgress& progress);
  /// The filled width in pixels.
  int FilledWidth() const { return filled_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int WidthFor(const TransferProgress& progress) const;

  TransferProgress progress_;
  int filled_ = 0;
};
