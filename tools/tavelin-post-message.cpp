// tavelin-post-message: sends a window message to a running launcher's
// splash window, as a started program does to close it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <vector>

#include "platform/windowmessages.h"
#include "tools/cli/CommandLine.h"

namespace {

// The range named in this text is the one ParseNumber enforces, and the exit codes are those main
// returns; a change to either belongs here too.
const cli::Tool kTool = {
    "tavelin-post-message",
    "Usage: tavelin-post-message HANDLE MESSAGE\n"
    "\n"
    "Sends the window message MESSAGE to the splash window HANDLE of a running\n"
    "launcher of the same user, as a started program does to close the splash\n"
    "screen. HANDLE is the number after /HWND: and MESSAGE the number after\n"
    "/WMSG: on the command line the launcher gave the program; both are decimal\n"
    "numbers from 0 to 4294967295.\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the message was delivered\n"
    "  1  not delivered: no launcher with that window handle runs, its queue\n"
    "     stayed full for 2 seconds, or the message could not be sent\n"
    "  2  wrong call: not two decimal numbers from 0 to 4294967295, or an\n"
    "     unknown option\n"
    "\n"
    "Example:\n"
    "  tavelin-post-message 1804289383 59947\n"};

/// The value of a decimal number of up to 32 bits; std::nullopt for empty
/// texts, signs, other characters and larger values.
std::optional<uint32_t> ParseNumber(const std::string& text) {
  // Ten digits are enough for 4294967295 and keep the sum far below the limit of 64 bits. Leading
  // zeros count towards the length, so "00000000001" is refused although its value is 1.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Ten digits can still exceed 32 bits: 4294967296 gets this far and is refused here, before the
  // cast could cut it down to 0.
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

// Checks the request, the number of operands and then both numbers before anything is posted, so a
// wrong call sends no message.
int main(int argc, char** argv) {
  // No options are declared, so "-1" is answered as an unknown option. After "--" it becomes an
  // operand, and ParseNumber refuses it for its sign.
  const cli::CommandLine line = cli::ReadCommandLine({argv + 1, argv + argc});
  if (const std::optional<int> answered = cli::AnswerRequest(kTool, line)) return *answered;
  const std::vector<std::string>& operands = line.operands;
  if (operands.size() != 2)
    return cli::WrongCall(kTool, "takes exactly two arguments, HANDLE and MESSAGE");
  const std::optional<uint32_t> handle = ParseNumber(operands[0]);
  if (!handle) return cli::WrongCall(kTool, "HANDLE is no number from 0 to 4294967295");
  const std::optional<uint32_t> message = ParseNumber(operands[1]);
  if (!message) return cli::WrongCall(kTool, "MESSAGE is no number from 0 to 4294967295");

  // Each result but kDelivered ends with exit code 1; the text on the error output tells them
  // apart. kFailed leaves the switch for the general message at the end.
  switch (platform::PostWindowMessage(*handle, *message)) {
    case platform::PostResult::kDelivered:
      return cli::kExitSuccess;
    case platform::PostResult::kNoSuchWindow:
      std::fprintf(stderr, "tavelin-post-message: no launcher with window handle %s runs\n",
                   operands[0].c_str());
      return cli::kExitFailure;
    case platform::PostResult::kQueueFull:
      std::fprintf(stderr,
                   "tavelin-post-message: the launcher's message queue stayed full for 2 seconds\n");
      return cli::kExitFailure;
    case platform::PostResult::kFailed:
      break;
  }
  std::fprintf(stderr, "tavelin-post-message: the message could not be delivered\n");
  return cli::kExitFailure;
}
