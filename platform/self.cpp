#include "platform/self.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/fsinternal.h"
#include "platform/pathmap.h"

namespace platform {
namespace {

struct FileIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileIdentity&) const = default;
};

struct SelfState {
  std::vector<std::string> args;
  bool taken = false;
  std::string launchPath;                 // host path, fixed for the process
  std::optional<FileIdentity> identity;   // the executable file as started
  std::string exeOverride;
};

SelfState& State() {
  static SelfState state;
  return state;
}

std::optional<FileIdentity> IdentityOf(const std::string& hostPath) {
  struct stat st;
  if (hostPath.empty() || stat(hostPath.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

std::string ReadLink(const char* path) {
  // readlink does not say whether it truncated, so grow until it fits.
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink(path, buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    if (buffer.size() >= (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::string HostCurrentFolder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

// argv[0] as the system found the program: a name with "/" relative to the
// current folder, a bare name along PATH (an empty entry meaning the
// current folder), as execvp searches. Empty when nothing is found.
std::string LocateProgram(const std::string& argv0) {
  if (argv0.empty()) return {};
  const std::string cwd = HostCurrentFolder();
  const auto absolute = [&](const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return cwd.empty() ? std::string() : cwd + "/" + path;
  };
  if (argv0.find('/') != std::string::npos) return absolute(argv0);

  for (const std::string& folder : fsinternal::SearchPathFolders("/bin:/usr/bin")) {
    const std::string candidate = absolute((folder.empty() ? "." : folder) + "/" + argv0);
    if (!candidate.empty() && fsinternal::IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// An absolute host path with its folder resolved (links, "." and "..") and
// its last name kept: a link there stays the link. Empty when the folder
// cannot be resolved or the last name is no file name.
std::string WithResolvedFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return {};
  const std::string resolved = real.get();
  return (resolved == "/" ? "" : resolved) + "/" + name;
}

// Takes the launcher's path and the identity of its executable. argv[0]
// is only trusted when it leads to the file that is running: a caller may
// pass anything there.
void TakeLaunchPath(SelfState& state, const char* argv0) {
  state.taken = true;
  const std::string exe = ReadLink("/proc/self/exe");
  state.identity = IdentityOf("/proc/self/exe");
  const std::string started = WithResolvedFolder(LocateProgram(argv0 ? argv0 : ""));
  const std::optional<FileIdentity> startedId = IdentityOf(started);
  if (startedId && (!state.identity || *startedId == *state.identity)) {
    state.launchPath = started;
    if (!state.identity) state.identity = startedId;
    return;
  }
  state.launchPath = exe;
}

SelfState& TakenState() {
  SelfState& state = State();
  if (!state.taken) TakeLaunchPath(state, nullptr);
  return state;
}

}  // namespace

void InitSelf(int argc, char** argv) {
  SelfState& state = State();
  state.args.clear();
  for (int i = 1; argv && i < argc; ++i)
    if (argv[i]) state.args.emplace_back(argv[i]);
  TakeLaunchPath(state, argv && argc > 0 ? argv[0] : nullptr);
}

std::string ExecutablePath() {
  if (!State().exeOverride.empty()) return State().exeOverride;
  const std::string& host = TakenState().launchPath;
  return host.empty() ? std::string() : ToWindowsPath(host);
}

std::string ExecutableHostPath() { return TakenState().launchPath; }

bool IsSelf(const std::string& path) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) return false;
  const std::optional<FileIdentity> id = IdentityOf(*host);
  if (!id) return false;
  if (!State().exeOverride.empty()) {
    const std::optional<std::string> own = ToHostPath(State().exeOverride);
    return own && IdentityOf(*own) == id;
  }
  const std::optional<FileIdentity>& own = TakenState().identity;
  return own && *own == *id;
}

std::vector<std::string> Arguments() { return State().args; }

void SetSelfForTesting(const std::string& exePath, const std::vector<std::string>& args) {
  State().exeOverride = exePath;
  State().args = args;
}

}  // namespace platform
