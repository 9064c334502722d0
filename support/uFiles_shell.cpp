#include "platform/process.h"
#include "support/uFiles.h"

bool ShellOpen(const std::string& file, const std::string& parameters) {
  // Results of 32 and below are the shell's error codes.
  return static_cast<unsigned>(platform::Processes().ShellExecute(file, parameters)) > 32;
}

bool OpenInExplorer(const std::string& folder) {
  if (!FolderExists(folder)) return false;
  return ShellOpen("explorer", folder);
}
