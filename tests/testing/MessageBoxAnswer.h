// Answers modal message boxes in GUI tests: a timer looks for the active
// modal QMessageBox, notes what it shows and applies the given steps to it,
// one step per tick, the way a user would answer it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <utility>
#include <vector>

namespace testing_support {

/// What a message box showed when the answerer first found it.
struct SeenMessageBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::WindowModality modality = Qt::NonModal;
  /// The standard buttons shown with their texts.
  std::vector<std::pair<QMessageBox::StandardButton, QString>> buttons;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  const QWidget* parent = nullptr;
  QRect frame;  // on the screen
};

/// One thing done to the box.
using MessageBoxStep = std::function<void(QMessageBox&)>;

/// Clicks a standard button of the box (does nothing when it has none such).
inline MessageBoxStep ClickButton(QMessageBox::StandardButton which) {
  return [which](QMessageBox& box) {
    if (QAbstractButton* button = box.button(which)) button->click();
  };
}

/// Presses and releases a key on the box.
inline MessageBoxStep PressKey(Qt::Key key) {
  return [key](QMessageBox& box) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &press);
    QCoreApplication::sendEvent(&box, &release);
  };
}

/// Answers the next message box that becomes the active modal widget while
/// the object lives. Once the steps are used up and the box is still open,
/// it is closed by force (ClosedByForce()), so that a test never hangs.
class MessageBoxAnswer {
 public:
  explicit MessageBoxAnswer(std::vector<MessageBoxStep> steps) : steps_(std::move(steps)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  /// Whether a box was found.
  bool Seen() const { return seen_; }
  const SeenMessageBox& Box() const { return box_; }
  /// How many steps were applied before the box went.
  int StepsApplied() const { return applied_; }
  bool ClosedByForce() const { return forced_; }

 private:
  void Tick() {
    auto* active = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (seen_ && active != current_) {
      // The box this answerer dealt with is gone: leave later ones alone.
      timer_.stop();
      return;
    }
    if (!active) return;
    if (!seen_) Note(*active);
    if (applied_ < static_cast<int>(steps_.size())) {
      steps_[applied_++](*active);
    } else {
      forced_ = true;
      active->done(QDialog::Rejected);
    }
  }

  void Note(QMessageBox& box) {
    seen_ = true;
    current_ = &box;
    box_.caption = box.windowTitle();
    box_.text = box.text();
    box_.icon = box.icon();
    box_.modality = box.windowModality();
    for (QAbstractButton* button : box.buttons())
      box_.buttons.emplace_back(box.standardButton(button), button->text());
    box_.defaultButton = box.standardButton(box.defaultButton());
    box_.parent = box.parentWidget();
    box_.frame = box.frameGeometry();
  }

  std::vector<MessageBoxStep> steps_;
  QTimer timer_;
  QPointer<QMessageBox> current_;
  SeenMessageBox box_;
  bool seen_ = false;
  bool forced_ = false;
  int applied_ = 0;
};

}  // namespace testing_support
