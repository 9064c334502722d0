#include "platform/self.h"

#include <unistd.h>

#include "platform/pathmap.h"

namespace platform {
namespace {

struct SelfState {
  std::vector<std::string> args;
  std::string exeOverride;
};

SelfState& State() {
  static SelfState state;
  return state;
}

std::string HostExecutablePath() {
  // readlink does not say whether it truncated, so grow until it fits.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

void InitSelf(int argc, char** argv) {
  std::vector<std::string>& args = State().args;
  args.clear();
  for (int i = 1; argv && i < argc; ++i)
    if (argv[i]) args.emplace_back(argv[i]);
}

std::string ExecutablePath() {
  if (!State().exeOverride.empty()) return State().exeOverride;
  const std::string host = HostExecutablePath();
  return host.empty() ? std::string() : ToWindowsPath(host);
}

std::vector<std::string> Arguments() { return State().args; }

void SetSelfForTesting(const std::string& exePath, const std::vector<std::string>& args) {
  State().exeOverride = exePath;
  State().args = args;
}

}  // namespace platform
