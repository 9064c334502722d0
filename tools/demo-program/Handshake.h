// The demo program's side of the launch handshake.
#pragma once

#include <string>
#include <vector>

namespace demo {

/// Looks for /HWND: and /WMSG: among the arguments and sends the close
/// message to that window. Returns what happened, in one line: the window
/// and message when sent, else why nothing was sent (no handshake on the
/// command line, or the window is gone).
std::string AnswerLaunchHandshake(const std::vector<std::string>& arguments);

}  // namespace demo
