// The program choice dialog: where an installation holds both editions, the
// user chooses Kipa (slot 10) or Mavro (slot 20), and OK makes the choice
// last by deactivating the other edition's folder.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class dlgSetup;
}

class TdlgSetup : public QDialog {
  Q_OBJECT

 public:
  explicit TdlgSetup(QWidget* owner = nullptr);
  ~TdlgSetup() override;

  /// Whether the Mavro edition is selected.
  bool MavroSelected() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void btnOKClick();

 private:
  void FormShow();
  /// True when `toFolder` exists after renaming `fromFolder` to it; false,
  /// renaming nothing, when `fromFolder` is missing or `toFolder` exists,
  /// and false when the shell refuses.
  bool RenameFolder(const std::string& fromFolder, const std::string& toFolder);

  std::unique_ptr<Ui::dlgSetup> ui;
};

/// Asks modally, centred over `owner` (the screen without one), which
/// edition to use. Returns 10 for Kipa, 20 for Mavro, -1 when the user
/// cancelled (Esc, "Abbrechen", the close box); the result does not depend
/// on whether the folder renames succeeded.
int ChooseProgram(QWidget* owner = nullptr);
