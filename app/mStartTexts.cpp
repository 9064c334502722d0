/*
 * Builds each text from its arguments and fixed strings alone, so the functions share no state and
 * need no order of calls.
 */
#include "app/mStartTexts.h"

#include "support/uStrings.h"

std::string RunTitle(bool zjProgram) { return zjProgram ? kZjTitle : kSplashTitle; }

std::string CloseMessageName(uint32_t handle) {
  return "tv.splashscreen.close_" + std::to_string(handle);
}

std::string StartErrorText(const std::string& message) {
  // With an empty message the joining line breaks would lead the text; the trim removes them.
  return TrimControl(message + "\r\n\r\n" +
                     "Bitte fragen Sie Ihren Informatikverantwortlichen an, oder installieren Sie "
                     "die Anwendung neu.");
}

std::string NotExecutableNote(const std::string& runPath) {
  return "Tavelin Zelvat: cannot start '" + runPath +
         "': the file has no execute permission; most likely it lies on a share mounted "
         "without execute bits (for the kernel's SMB client, mount with file_mode=0755)";
}

std::string UnexpectedEndText(const std::string& title, bool signaled, int code) {
  // Code 0 stays silent only without a signal; exit status 3 gives "(Code 3)".
  if (!signaled && code == 0) return {};
  const std::string cause = signaled ? "Signal " : "Code ";
  return title + " wurde unerwartet beendet (" + cause + std::to_string(code) + ").";
}
