// The launch handshake: the parameter text that the launcher passes to the
// program it starts, so that the program can find the launcher's window and
// close it, and knows where the launcher lies when it runs from the cache.
#pragma once

#include <cstdint>
#include <string>

/// True when the file name of the path is "Tavelin_ZJ.exe" (letters A-Z
/// compared without case); false for every other name and for an empty path.
bool IsZjProgram(const std::string& programPath);

/// The parameter text of the launch handshake: the launcher's own
/// parameters (`ownParameters`, as GetParameters(true) gives them) in one
/// pair of double quotes, then /STARTEXE:"<launcherPath>" when `runPath`
/// differs from `programPath` (exact comparison), then /HWND:<windowHandle>
/// and /WMSG:<closeMessageId> in unsigned decimal unless `zjProgram`. The
/// pieces are separated by single blanks; the text is empty when no piece
/// applies.
std::string BuildLaunchParameters(const std::string& ownParameters,
                                  const std::string& programPath, const std::string& runPath,
                                  const std::string& launcherPath, bool zjProgram,
                                  uint32_t windowHandle, uint32_t closeMessageId);
