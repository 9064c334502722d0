#include "forms/QtMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <vector>

#include "support/uDialogs.h"

namespace {

QPointer<QWidget> boxOwner;

QMessageBox::Icon IconOf(uint32_t flags) {
  switch (flags & kMbIconMask) {
    case kMbIconHand:
      return QMessageBox::Critical;
    case kMbIconQuestion:
      return QMessageBox::Question;
    case kMbIconExclamation:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

struct BoxButton {
  QMessageBox::StandardButton button;
  int id;
  const char* text;
};

/// The buttons the flags ask for, in the order the default-button flags
/// count them. An unknown button type shows OK.
std::vector<BoxButton> ButtonsOf(uint32_t flags) {
  const BoxButton ok{QMessageBox::Ok, kIdOk, "OK"};
  const BoxButton cancel{QMessageBox::Cancel, kIdCancel, "Abbrechen"};
  const BoxButton abort{QMessageBox::Abort, kIdAbort, "&Abbrechen"};
  const BoxButton retry{QMessageBox::Retry, kIdRetry, "&Wiederholen"};
  const BoxButton ignore{QMessageBox::Ignore, kIdIgnore, "&Ignorieren"};
  const BoxButton yes{QMessageBox::Yes, kIdYes, "&Ja"};
  const BoxButton no{QMessageBox::No, kIdNo, "&Nein"};
  switch (flags & kMbTypeMask) {
    case kMbOkCancel:
      return {ok, cancel};
    case kMbAbortRetryIgnore:
      return {abort, retry, ignore};
    case kMbYesNoCancel:
      return {yes, no, cancel};
    case kMbYesNo:
      return {yes, no};
    case kMbRetryCancel:
      return {retry, cancel};
    default:
      return {ok};
  }
}

/// A box that can be left without a button only where that button is
/// Cancel, or OK as the single button: Escape and the window's close button
/// do nothing otherwise, so that a Yes/No question always gets its answer.
class LauncherMessageBox : public QMessageBox {
 public:
  LauncherMessageBox(Icon icon, const QString& title, const QString& text, QWidget* parent)
      : QMessageBox(icon, title, text, NoButton, parent) {}

  void SetEscapeButton(QAbstractButton* button) {
    escapable_ = button != nullptr;
    if (button) setEscapeButton(button);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!escapable_ && event->matches(QKeySequence::Cancel)) {
      event->accept();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    if (!escapable_) {
      event->ignore();
      return;
    }
    QMessageBox::closeEvent(event);
  }

 private:
  bool escapable_ = true;
};

/// The text as Qt shows it: line breaks written as CR LF become one break.
QString DisplayText(const std::string& text) {
  QString result = QString::fromStdString(text);
  result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return result;
}

int ShowQtMessageBox(const std::string& text, uint32_t flags, const std::string& caption) {
  // A box needs a GUI application object; without one (or with only a
  // QCoreApplication) the call answers as if OK had been pressed.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return kIdOk;

  QWidget* owner = boxOwner ? boxOwner->window() : nullptr;
  // On the heap and watched: should the owner be destroyed while the box is
  // open, the box goes with it, and is not deleted a second time here.
  QPointer<LauncherMessageBox> box = new LauncherMessageBox(
      IconOf(flags), QString::fromStdString(caption), DisplayText(text), owner);
  // The text is shown as written, never read as markup.
  box->setTextFormat(Qt::PlainText);
  // Modal over the whole application: its other windows take no input
  // while the box is open.
  box->setWindowModality(Qt::ApplicationModal);

  const std::vector<BoxButton> buttons = ButtonsOf(flags);
  QAbstractButton* escape = nullptr;
  for (const BoxButton& b : buttons) {
    QAbstractButton* button = box->addButton(b.button);
    button->setText(QString::fromUtf8(b.text));
    if (b.id == kIdCancel) escape = button;
  }
  if (!escape && buttons.size() == 1) escape = box->button(buttons.front().button);
  box->SetEscapeButton(escape);
  // A default-button flag beyond the buttons shown leaves the first one.
  const size_t preferred = (flags & kMbDefMask) >> 8;
  box->setDefaultButton(buttons[preferred < buttons.size() ? preferred : 0].button);

  box->exec();
  // Escape and the close button count as a click on the escape button; a
  // box that went away with its owner was answered by no button.
  if (!box) return 0;
  const QMessageBox::StandardButton clicked = box->standardButton(box->clickedButton());
  delete box;
  for (const BoxButton& b : buttons)
    if (b.button == clicked) return b.id;
  return 0;
}

}  // namespace

void InstallQtMessageBoxes() { SetMessageBoxPresenter(ShowQtMessageBox); }

void SetMessageBoxOwner(QWidget* owner) { boxOwner = owner; }
