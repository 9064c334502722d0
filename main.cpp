// Program entry of the launcher: sets up the application, creates the
// splash screen as the main window and runs the message loop until the
// splash screen closes.
#include <QApplication>
#include <exception>
#include <memory>

#include "app/mEarlyReads.h"
#include "app/mNotes.h"
#include "forms/QtDisplay.h"
#include "forms/QtKeyboard.h"
#include "forms/QtMessageBox.h"
#include "forms/mPictures.h"
#include "forms/mTfrmMainFormSplashScreen.h"
#include "platform/self.h"
#include "support/uDialogs.h"
#include "support/uFolders.h"

int main(int argc, char** argv) {
  platform::InitSelf(argc, argv);
  NoteStartProblems();
  InitMainFolder();
  // Qt looks for plugins beside the program too; beside the launcher lies
  // an installation, often on a share, where every look waits a round trip
  // (the looks into one folder one after the other, also behind the early
  // reads' looks) and no plugins are kept.
  KeepPluginSearchOutOfFolderOf(platform::ExecutableHostPath());
  // The start's reads go ahead while Qt and the window are made: on a share
  // their round trips overlap with that work. So does the decoding of the
  // window's stored pictures, on a thread of its own.
  EarlyReads early;
  StoredPicturesAhead pictures;
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv, "Tavelin Zelvat");
  InstallQtMessageBoxes();
  InstallQtKeyboard();
  SetApplicationTitle("Brisel Tavelin");
  try {
    TfrmMainFormSplashScreen splash(&early, &pictures);
    splash.show();
    return app->exec();
  } catch (const std::exception& error) {
    // An error while the window is made: shown like every other error, then
    // the launcher ends, as it has no window to go on with.
    ShowMessageBox(error.what(), kMbIconHand, "");
    return 1;
  }
}
