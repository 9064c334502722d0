#include "app/mHandshake.h"

#include "app/mConstants.h"
#include "support/uFiles.h"
#include "support/uStrings.h"

bool IsZjProgram(const std::string& programPath) {
  return LowerAscii(ExtractFileName(programPath)) == LowerAscii(kZjExeName);
}

std::string BuildLaunchParameters(const std::string& ownParameters,
                                  const std::string& programPath, const std::string& runPath,
                                  const std::string& launcherPath, bool zjProgram,
                                  uint32_t windowHandle, uint32_t closeMessageId) {
  // Trimming after every piece keeps a blank from standing in front when
  // the earlier pieces are absent.
  std::string text = TrimControl(ownParameters);
  // The passed-on parameters reach the program as one quoted argument.
  if (!text.empty()) text = "\"" + text + "\"";
  // Only a program started from the cache copy learns where the launcher lies.
  if (runPath != programPath) text = TrimControl(text + " /STARTEXE:\"" + launcherPath + "\"");
  // The ZJ program takes no part in the close handshake.
  if (!zjProgram) {
    text = TrimControl(text + " /HWND:" + std::to_string(windowHandle));
    text = TrimControl(text + " /WMSG:" + std::to_string(closeMessageId));
  }
  return text;
}
