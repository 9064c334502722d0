// Program entry of the launcher.
#include <QApplication>

#include "forms/QtMessageBox.h"
#include "platform/self.h"
#include "support/uDialogs.h"
#include "support/uFolders.h"

int main(int argc, char** argv) {
  platform::InitSelf(argc, argv);
  QApplication app(argc, argv);
  InstallQtMessageBoxes();
  SetApplicationTitle("Tavelin Zelvat");
  InitMainFolder();
  // The splash screen and its start sequence hang off here once they exist;
  // until then the launcher only sets itself up.
  return 0;
}
