#include "forms/mTdlgSetup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QShowEvent>

#include <exception>

#include "app/mApp.h"
#include "app/mConstants.h"
#include "forms/mFormSupport.h"
#include "platform/filesystem.h"
#include "support/uFiles.h"
#include "ui_mTdlgSetup.h"

namespace {

constexpr const char* kZelvatFolder = "Anwendung\\Zelvatversion";
constexpr const char* kZjFolder = "Anwendung\\Programmversion_ZJ";
constexpr unsigned kRenameFlags = platform::kFofSilent | platform::kFofNoConfirmation;

/// The hourglass for as long as the object lives, however its scope is left.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

}  // namespace

TdlgSetup::TdlgSetup(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::dlgSetup>()) {
  ui->setupUi(this);
  // A dialog border: a title bar with the system menu and the close box,
  // no resizing.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  UseDesignFonts(this, true);
  ScaleForm(this, DesignTextScale(this));
  setFixedSize(size());
  AnchorControl(ui->btnCancel, Qt::RightEdge | Qt::BottomEdge);
  AnchorControl(ui->btnOK, Qt::RightEdge | Qt::BottomEdge);

  QPalette background = palette();
  background.setColor(QPalette::Window, Qt::white);
  setPalette(background);
  setAutoFillBackground(true);
  // The descriptions take the colour of title-bar texts, which Qt knows as
  // the plain text colour; the hint below them is gray.
  const QColor captionText = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
  SetTextColour(ui->Label3, captionText);
  SetTextColour(ui->Label4, captionText);
  SetTextColour(ui->Label2, QColor(128, 128, 128));

  connect(ui->btnOK, &QPushButton::clicked, this, &TdlgSetup::btnOKClick);
  connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TdlgSetup::~TdlgSetup() = default;

bool TdlgSetup::MavroSelected() const { return ui->radProgrammMavro->isChecked(); }

void TdlgSetup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  // Placed here, just before it appears, over the owner as it is now: Qt's
  // own placement guesses the owner's frame, wrongly while no window
  // manager has framed the owner yet.
  if (QWidget* owner = parentWidget())
    CentreClientArea(this, owner->window()->geometry());
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    CentreClientArea(this, screen->geometry());
  FormShow();
}

void TdlgSetup::FormShow() {
  // Mavro comes first only where it is the one edition present.
  if (!GetProgramPath(kSlotZj).empty() && GetProgramPath(kSlotZelvat).empty())
    ui->radProgrammMavro->setChecked(true);
  ui->btnOK->setFocus();
}

void TdlgSetup::btnOKClick() {
  // The dialog ends with OK however the renames go.
  setResult(QDialog::Accepted);
  hide();
  try {
    BusyCursor busy;
    const std::string app = GetAppFolder();
    const bool mavro = MavroSelected();
    const std::string chosen = app + (mavro ? kZjFolder : kZelvatFolder);
    const std::string other = app + (mavro ? kZelvatFolder : kZjFolder);
    const bool chosenPresent =
        FolderExists(chosen) || RenameFolder(chosen + kDeactivatedSuffix, chosen);
    // Without the Zelvat program there is nothing the choice has to turn off.
    if (chosenPresent && !GetProgramPath(kSlotZelvat).empty())
      RenameFolder(other, other + kDeactivatedSuffix);
  } catch (const std::exception& error) {
    // The cursor is back already; the choice stands even when a rename failed.
    ShowUnhandledError(error.what());
  }
  accept();
}

bool TdlgSetup::RenameFolder(const std::string& fromFolder, const std::string& toFolder) {
  if (!FolderExists(fromFolder) || FolderExists(toFolder)) return false;
  if (!FileOperation(platform::kFoRename, kRenameFlags, fromFolder, toFolder)) return false;
  return FolderExists(toFolder);
}

int ChooseProgram(QWidget* owner) {
  int result = -1;
  TdlgSetup dialog(owner);
  if (dialog.exec() == QDialog::Accepted) result = dialog.MavroSelected() ? kSlotZj : kSlotZelvat;
  return result;
}
