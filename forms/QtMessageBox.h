// Message boxes of the launcher, shown with Qt.
#pragma once

/// Makes ShowMessageBox show modal Qt message boxes (while a QApplication
/// exists; without one it still answers OK at once).
void InstallQtMessageBoxes();
