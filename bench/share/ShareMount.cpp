#include "bench/share/ShareMount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <thread>

namespace slowshare {
namespace {

namespace fs = std::filesystem;

// The shares of this process, for the signal handler: the server's process
// id (0 for a free place) and the mountpoint.
struct Served {
  std::atomic<pid_t> server{0};
  char mountpoint[4096] = {};
};
constexpr int kPlaces = 8;
Served gServed[kPlaces];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

// On a signal that ends the process, every share goes first: its mount is
// detached and its server told to end. Then the signal does what it would
// have done.
void EndShares(int signal) {
  for (Served& served : gServed) {
    const pid_t server = served.server.load();
    if (server <= 0) continue;
    umount2(served.mountpoint, MNT_DETACH);
    kill(server, SIGTERM);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = EndShares;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

Served* Remember(pid_t server, const std::string& mountpoint) {
  if (mountpoint.size() >= sizeof(Served::mountpoint)) return nullptr;
  for (Served& served : gServed) {
    if (served.server.load() != 0) continue;
    std::memcpy(served.mountpoint, mountpoint.c_str(), mountpoint.size() + 1);
    served.server.store(server);
    return &served;
  }
  return nullptr;
}

void Forget(pid_t server) {
  for (Served& served : gServed)
    if (served.server.load() == server) served.server.store(0);
}

// Whether the process `child` ended within `limit`; it is reaped then.
bool Ended(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t done = waitpid(child, nullptr, WNOHANG);
    if (done == child || (done < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The path as the kernel lists mounts: the folder resolved, the last name
// kept (a dead mount cannot be resolved itself).
std::string Resolved(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error).lexically_normal();
  if (error) return {};
  const fs::path folder = fs::canonical(absolute.parent_path(), error);
  if (error) return {};
  return (folder / absolute.filename()).string();
}

// A mountpoint of /proc/self/mountinfo with its escapes (\040 for a blank
// and the like) replaced.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

ShareMount::ShareMount(const ShareOptions& given, const std::string& mountpoint) {
  // The counts live in memory that the server's process shares with this
  // one.
  void* shared = mmap(nullptr, sizeof(RequestCounts), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  sharedCounts_ = true;
  counts_ = new (shared) RequestCounts;
  ShareOptions options = given;
  options.counts = counts_;
  std::error_code error;
  fs::create_directories(mountpoint, error);
  mountpoint_ = Resolved(mountpoint);
  // A share mounted over another one would be unmounted in its place: the
  // unmount goes by the path.
  if (mountpoint_.empty() || IsMountPoint(mountpoint_)) return;
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  const pid_t parent = getpid();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(ready[0]);
    close(ready[1]);
    return;
  }
  if (child == 0) {
    close(ready[0]);
    // Ctrl-C in a terminal reaches the benchmark and the command it runs,
    // not the server: the benchmark ends the server when it ends.
    setpgid(0, 0);
    // The server installs its own handlers, which it does only over the
    // default ones; and it ends with the process that mounted it, however
    // that ends.
    for (int signal : kEndingSignals) ::signal(signal, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int result = ServeShare(options, mountpoint_, [&] {
      if (write(ready[1], "m", 1) != 1) _exit(1);
      close(ready[1]);
    });
    _exit(result);
  }
  close(ready[1]);
  char byte = 0;
  ssize_t got;
  do {
    got = read(ready[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  close(ready[0]);
  if (got != 1) {
    waitpid(child, nullptr, 0);
    return;
  }
  server_ = child;
  InstallHandlers();
  if (!Remember(server_, mountpoint_))
    std::fprintf(stderr, "slowshare: too many shares at once; %s is not unmounted on a signal\n",
                 mountpoint_.c_str());
}

ShareMount::~ShareMount() {
  Unmount();
  if (sharedCounts_) munmap(counts_, sizeof(RequestCounts));
}

bool ShareMount::Unmount() {
  if (server_ <= 0) return mountpoint_.empty() || !IsMountPoint(mountpoint_);
  // The server unmounts when told to end; one that does not end in time is
  // cut off.
  kill(server_, SIGTERM);
  if (!Ended(server_, std::chrono::seconds(5))) {
    umount2(mountpoint_.c_str(), MNT_DETACH);
    kill(server_, SIGKILL);
    waitpid(server_, nullptr, 0);
  }
  Forget(server_);
  server_ = -1;
  if (IsMountPoint(mountpoint_)) DetachMount(mountpoint_);
  return !IsMountPoint(mountpoint_);
}

bool IsMountPoint(const std::string& path) {
  const std::string wanted = Resolved(path);
  if (wanted.empty()) return false;
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountpoint;
    fields >> id >> parent >> device >> root >> mountpoint;
    if (Unescaped(mountpoint) == wanted) return true;
  }
  return false;
}

bool DetachMount(const std::string& path) {
  const std::string resolved = Resolved(path);
  if (resolved.empty() || !IsMountPoint(resolved)) return false;
  if (umount2(resolved.c_str(), MNT_DETACH) != 0 && errno == EPERM)
    RunCommand("fusermount3 -u -z '" + resolved + "' 2>/dev/null");
  return !IsMountPoint(resolved);
}

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status == -1) return -1;
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT))
    raise(WTERMSIG(status));
  // A shell that ran the command as its child reports its end by SIGINT so.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) raise(SIGINT);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace slowshare
