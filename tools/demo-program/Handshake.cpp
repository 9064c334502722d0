/*
 * Answers the launcher's handshake and puts the outcome into words. The loop picks out window and
 * message only for the text and to see whether there is a handshake at all; DeliverCloseMessage
 * gets the whole argument list.
 */
#include "tools/demo-program/Handshake.h"

#include "tools/tavelin_client.h"

namespace demo {

std::string AnswerLaunchHandshake(const std::vector<std::string>& arguments) {
  // The same reading as the client's: the last /HWND: and /WMSG: count.
  std::string window, message;
  for (const std::string& argument : arguments) {
    std::string value;
    if (tavelin_client::MatchSwitch(argument, "/HWND:", value)) window = value;
    if (tavelin_client::MatchSwitch(argument, "/WMSG:", value)) message = value;
  }
  // A switch with an empty value counts as missing, and then no delivery is tried.
  if (window.empty() || message.empty())
    return "none on the command line (started directly, not by the launcher)";
  const std::string target = "window " + window + ", message " + message;
  switch (tavelin_client::DeliverCloseMessage(arguments)) {
    case tavelin_client::kDelivered:
      return "close message sent to " + target;
    case tavelin_client::kNoSuchLauncher:
      return "close message to " + target + " not delivered (no such launcher window runs)";
    case tavelin_client::kQueueFull:
      return "close message to " + target +
             " not delivered (the launcher's message queue stayed full for 2 seconds)";
    // Takes in every other result, so the text names both possible causes.
    default:
      return "close message to " + target +
             " not delivered (the handshake is invalid or the socket folder is not private)";
  }
}

}  // namespace demo
