// tavelin-post-message: sends a window message to a running launcher's
// splash window, as a started program does to close it.
//
//   tavelin-post-message HANDLE MESSAGE
//
// HANDLE is the number after /HWND:, MESSAGE the number after /WMSG:, both
// decimal. Exit codes: 0 delivered, 1 not delivered (no launcher with that
// handle runs), 2 wrong usage.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/windowmessages.h"

namespace {

constexpr const char* kUsage =
    "usage: tavelin-post-message HANDLE MESSAGE\n"
    "HANDLE and MESSAGE are decimal numbers from 0 to 4294967295, as the\n"
    "launcher passes them in /HWND: and /WMSG:.\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tavelin-post-message: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

/// The value of a decimal number of up to 32 bits; std::nullopt for empty
/// texts, signs, other characters and larger values.
std::optional<uint32_t> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage(argc < 3 ? "too few arguments" : "too many arguments");
  const std::optional<uint32_t> handle = ParseNumber(argv[1]);
  if (!handle) return Usage("HANDLE is no number from 0 to 4294967295");
  const std::optional<uint32_t> message = ParseNumber(argv[2]);
  if (!message) return Usage("MESSAGE is no number from 0 to 4294967295");

  switch (platform::PostWindowMessage(*handle, *message)) {
    case platform::PostResult::kDelivered:
      return 0;
    case platform::PostResult::kNoSuchWindow:
      std::fprintf(stderr, "tavelin-post-message: no launcher with window handle %s runs\n",
                   argv[1]);
      return 1;
    case platform::PostResult::kQueueFull:
      std::fprintf(stderr,
                   "tavelin-post-message: the launcher's message queue stayed full for 2 seconds\n");
      return 1;
    case platform::PostResult::kFailed:
      break;
  }
  std::fprintf(stderr, "tavelin-post-message: the message could not be delivered\n");
  return 1;
}
