/*
 * Turns the latest progress into a whole-pixel fill width, recomputed on new progress and on
 * resize, which painting then reads.
 */
#include "forms/TransferBar.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

namespace {

// The blue of the splash screen's "Bitte warten..." on a light grey track.
const QColor kFill(0, 155, 227);
const QColor kTrack(225, 225, 225);

}  // namespace

TransferBar::TransferBar(QWidget* parent) : QWidget(parent) {
  // Qt skips erasing the background, so paintEvent must cover every pixel.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int TransferBar::WidthFor(const TransferProgress& progress) const {
  // Rounding down keeps the bar short of full below a fraction of 1: 0.999 of 200 pixels gives
  // 199.
  return static_cast<int>(std::floor(TransferFraction(progress) * width()));
}

void TransferBar::SetProgress(const TransferProgress& progress) {
  // Stored before the early return, so the tool tip stays current while the width is unchanged.
  progress_ = progress;
  const int filled = WidthFor(progress);
  if (filled == filled_) return;
  filled_ = filled;
  update();
}

bool TransferBar::event(QEvent* event) {
  // The figures are formatted only when somebody asks for them.
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), QString::fromStdString(TransferText(progress_)), this);
    return true;
  }
  return QWidget::event(event);
}

void TransferBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kTrack);
  painter.fillRect(QRect(0, 0, filled_, height()), kFill);
}

void TransferBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Needs no update(), since Qt repaints after a resize.
  filled_ = WidthFor(progress_);
}
