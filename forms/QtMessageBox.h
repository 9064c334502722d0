// Message boxes of the launcher, shown with Qt.
#pragma once

class QWidget;

/// Makes ShowMessageBox show modal Qt message boxes (while a QApplication
/// exists; without one it still answers OK at once).
void InstallQtMessageBoxes();

/// Makes the boxes that follow belong to `owner` (the splash window): they
/// are modal and centred over it while it is shown. nullptr, or an owner
/// that has been destroyed since, leaves boxes without owner, centred on the
/// screen.
void SetMessageBoxOwner(QWidget* owner);
