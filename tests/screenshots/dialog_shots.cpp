// Screenshots of the program choice dialog and the diagnostics dialog, on a
// demonstration installation in a temporary folder.
#include <QWidget>

#include <memory>

#include "app/mStartedProgram.h"
#include "forms/mTdlgInfos.h"
#include "forms/mTdlgSetup.h"
#include "tests/screenshots/Shots.h"
#include "testing/Installation.h"

namespace screenshots {
namespace {

using testing_support::Installation;
using testing_support::ScopedEnv;

// An installation with both editions and versions A and C, the user's
// folders inside the same temporary tree.
class DemoInstallation {
 public:
  // The members are set up before this body runs, so HOME and the XDG variables already point into
  // the temporary tree when the files are added.
  DemoInstallation() {
    inst_.root().MakeDir("home/.local/share");
    inst_.AddProgram("Tavelin Zelvat", "2026.12.1.0", "Startanwendung");
    inst_.AddFile("Tavelin Zelvat.ini", "[application]\r\nversion=2026.3\r\nenv=4\r\n");
    inst_.AddProgram("Zelvatversion_A\\Tavelin_Zelvat.exe", "2025.4.2.0");
    inst_.AddFile("Zelvatversion_A\\Ignorieren.txt");
    inst_.AddProgram("Zelvatversion_C\\Tavelin_Zelvat.exe", "2026.1.0.0");
    inst_.AddProgram("Anwendung\\Zelvatversion\\Tavelin_Zelvat.exe", "10.1.0.0");
    inst_.AddProgram("Anwendung\\Programmversion_ZJ\\Tavelin_ZJ.exe", "5.20.0.0");
  }

 private:
  // Must stay the first member: the initialisers below read its root. Members are destroyed in
  // reverse order, so it also outlives them.
  Installation inst_{{"/cache", "Bericht.txt"}};
  ScopedEnv home_{"HOME", inst_.root().host("home").c_str()};
  ScopedEnv dataHome_{"XDG_DATA_HOME", inst_.root().host("home/.local/share").c_str()};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", inst_.root().host("home/.config").c_str()};
  ScopedEnv dataDirs_{"XDG_DATA_DIRS", inst_.root().host("shared").c_str()};
};

const ShotRegistration setup{"setup", [](const QString& png) {
  DemoInstallation demo;
  // ChooseProgram blocks until its dialog is closed, so demo lives for as long as the dialog is
  // open.
  return SaveModal("TdlgSetup", png, [] { ChooseProgram(); });
}};

const ShotRegistration infos{"infos", [](const QString& png) {
  DemoInstallation demo;
  // Both variables are global and have to be set before ShowInfos runs.
  StartedProgramPath = "C:\\Schule\\Zelvatversion_C\\Tavelin_Zelvat.exe";
  StartedProgramParameters = "\"Bericht.txt\" /HWND:1 /WMSG:49152";
  const bool ok = SaveModal("TdlgInfos", png, [] { ShowInfos(false); });
  // Cleared even when the shot failed, because further states are taken in the same process;
  // "fehlersuche" opens the same dialog class without setting them.
  StartedProgramPath.clear();
  StartedProgramParameters.clear();
  return ok;
}};

const ShotRegistration troubleshooting{"fehlersuche", [](const QString& png) {
  DemoInstallation demo;
  return SaveModal("TdlgInfos", png, [] { ShowInfos(true); });
}};

}  // namespace
}  // namespace screenshots
