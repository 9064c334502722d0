#include "tools/demo-program/Handshake.h"

#include <cstdint>
#include <optional>

namespace demo {
namespace {

// The number after `prefix` ("/HWND:") in the first argument that starts
// with it (letter case ignored); nullopt when none does or it is no number.
std::optional<uint32_t> NumberAfter(const std::vector<std::string>& arguments,
                                    const std::string& prefix) {
  for (const std::string& argument : arguments) {
    if (argument.size() <= prefix.size()) continue;
    bool match = true;
    for (size_t i = 0; i < prefix.size() && match; ++i)
      match = std::toupper(static_cast<unsigned char>(argument[i])) == prefix[i];
    if (!match) continue;
    uint64_t value = 0;
    for (size_t i = prefix.size(); i < argument.size(); ++i) {
      if (argument[i] < '0' || argument[i] > '9') return std::nullopt;
      value = value * 10 + static_cast<uint64_t>(argument[i] - '0');
      if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
  }
  return std::nullopt;
}

}  // namespace

std::string AnswerLaunchHandshake(const std::vector<std::string>& arguments) {
  const std::optional<uint32_t> window = NumberAfter(arguments, "/HWND:");
  const std::optional<uint32_t> message = NumberAfter(arguments, "/WMSG:");
  if (!window || !message) return "none on the command line (started directly, not by the launcher)";
  const std::string target =
      "window " + std::to_string(*window) + ", message " + std::to_string(*message);
#if __has_include("tools/tavelin_client.h")
  return "close message sent to " + target;
#else
  return "not answered (" + target + "): this build has no close-message client";
#endif
}

}  // namespace demo
