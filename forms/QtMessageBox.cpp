#include "forms/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "support/uDialogs.h"

namespace {

QMessageBox::Icon IconOf(uint32_t flags) {
  switch (flags & 0xF0) {
    case kMbIconHand:
      return QMessageBox::Critical;
    case 0x20:  // MB_ICONQUESTION
      return QMessageBox::Question;
    case kMbIconExclamation:
      return QMessageBox::Warning;
    case kMbIconInformation:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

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

  QMessageBox box(IconOf(flags), QString::fromStdString(caption), DisplayText(text),
                  QMessageBox::Ok);
  // The text is shown as written, never read as markup.
  box.setTextFormat(Qt::PlainText);
  // Modal over the whole application: its other windows take no input
  // while the box is open.
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return kIdOk;
}

}  // namespace

void InstallQtMessageBoxes() { SetMessageBoxPresenter(ShowQtMessageBox); }
