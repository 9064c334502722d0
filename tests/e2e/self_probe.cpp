// A stand-in for the launcher in end-to-end tests of its own path: takes its
// bearings as the launcher does and prints them, one "name=value" per line.
//
//   self_probe [--replace FROM TO]
//
// With --replace it first renames FROM over TO, as a copy tool or a package
// update replaces a running launcher.
#include <cstdio>
#include <string>

#include "app/mApp.h"
#include "platform/self.h"
#include "support/uSystem.h"

int main(int argc, char** argv) {
  platform::InitSelf(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--replace" && std::rename(argv[2], argv[3]) != 0) {
    std::perror("rename");
    return 1;
  }
  std::printf("exe=%s\n", platform::ExecutablePath().c_str());
  std::printf("app=%s\n", GetAppFolder().c_str());
  std::printf("version=%s\n", GetFileVersionText("", true).c_str());
  std::printf("settings=%s\n", GetSettingsFilePath().c_str());
  std::printf("slot0=%s\n", GetProgramPath(kSlotSimple).c_str());
  std::printf("program=%s\n", GetCurrentProgramPath().c_str());
  return 0;
}
