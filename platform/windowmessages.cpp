#include "platform/windowmessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/fsinternal.h"

namespace platform {

namespace {

constexpr uint32_t kMessageFirst = 0xC000;
constexpr uint32_t kMessageCount = 0x4000;

// Handles stay below 2^31, so that programs reading /HWND into a signed
// 32-bit number get it right.
constexpr uint32_t kHandleMask = 0x7FFFFFFF;
constexpr int kHandleAttempts = 100;

// A valid datagram is at most 52 bytes long (10 + 20 + 20 digits and two
// blanks); longer ones are malformed, and those longer than the buffer
// arrive truncated and are dropped.
constexpr size_t kDatagramBuffer = 64;
constexpr size_t kMaxDatagram = 52;
constexpr int kMaxDatagramsPerTake = 256;

using fsinternal::Fd;

// ---- The folder --------------------------------------------------------------

/// Whether the folder at `path` may hold the user's sockets: a real folder
/// (no symbolic link), owned by the user, closed to group and others.
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

/// Fills `address` with a socket path; false when the path is too long.
bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::string SocketPathOf(const std::string& folder, uint32_t handle) {
  return folder + "/" + std::to_string(handle) + ".sock";
}

/// Whether the socket file at `path` belongs to no running process: a
/// datagram socket whose owner has closed it refuses connections.
bool IsStaleSocket(const std::string& path) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) return false;
  Fd probe(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (probe.get() < 0) return false;
  return connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
         errno == ECONNREFUSED;
}

/// Whether a folder entry name has the form <digits>.sock.
bool IsSocketName(std::string_view name) {
  constexpr std::string_view kSuffix = ".sock";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
    return false;
  for (char c : name.substr(0, name.size() - kSuffix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

/// Removes the socket files that launchers killed without a chance to clean
/// up have left behind.
void RemoveStaleSockets(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    if (!IsSocketName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && IsStaleSocket(path))
      unlink(path.c_str());
  }
  closedir(dir);
}

/// A random handle from 1 to 2^31 - 1.
uint32_t RandomHandle() {
  // Without the kernel's random numbers, a generator seeded from the
  // process id and the time still varies between launchers.
  static uint32_t fallback =
      static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(std::time(nullptr));
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value))
    value = fallback = fallback * 1664525u + 1013904223u;
  value &= kHandleMask;
  return value != 0 ? value : 1;
}

// ---- Removing sockets on termination signals ---------------------------------

// The signal handler may only read what is set up before a slot is marked
// used, so each slot holds its path in a fixed buffer. A process forked
// from the launcher (before its exec) must not remove the launcher's
// sockets, hence the owner.
struct SignalSlot {
  std::atomic<int> used{0};
  pid_t owner = 0;
  char path[sizeof(sockaddr_un::sun_path)] = {};
};
constexpr int kSignalSlots = 8;
SignalSlot signalSlots[kSignalSlots];
constexpr int kCleanupSignals[] = {SIGTERM, SIGINT, SIGHUP};

void RemoveSocketsAndDie(int signal) {
  for (SignalSlot& slot : signalSlots)
    if (slot.used.load(std::memory_order_acquire) && slot.owner == getpid()) unlink(slot.path);
  // The default action ends the process once the handler returns, with the
  // exit status a plain kill would give.
  struct sigaction deflt = {};
  deflt.sa_handler = SIG_DFL;
  sigaction(signal, &deflt, nullptr);
  raise(signal);
}

/// Installs the handler for the termination signals that still have their
/// default action (an ignored signal stays ignored, a handler of the
/// program stays in place).
void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kCleanupSignals) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = RemoveSocketsAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
  }
}

/// Registers a socket path for removal on a termination signal; returns the
/// slot, or -1 when all slots are taken.
int RegisterForSignals(const std::string& path) {
  for (int i = 0; i < kSignalSlots; ++i) {
    SignalSlot& slot = signalSlots[i];
    if (slot.used.load(std::memory_order_relaxed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.owner = getpid();
    slot.used.store(1, std::memory_order_release);
    InstallCleanupHandlers();
    return i;
  }
  return -1;
}

// ---- Binding -----------------------------------------------------------------

/// A datagram socket that hands the sender's credentials with every
/// datagram; -1 on failure.
int NewReceiver() {
  Fd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return -1;
  const int on = 1;
  if (setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return -1;
  return fd.release();
}

enum class BindResult { kBound, kInUse, kFailed };

/// Binds `fd` at `path`; kInUse when a socket file is there already.
BindResult BindAt(int fd, const std::string& path) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) return BindResult::kFailed;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
    return BindResult::kBound;
  return errno == EADDRINUSE ? BindResult::kInUse : BindResult::kFailed;
}

// ---- Datagrams ---------------------------------------------------------------

/// The value of a text of decimal digits up to `max`; std::nullopt for an
/// empty text, other characters or a larger value.
std::optional<uint64_t> ParseDecimal(std::string_view text, uint64_t max) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

/// ParseDecimal for a signed 64-bit value with an optional leading '-'.
std::optional<int64_t> ParseSignedDecimal(std::string_view text) {
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(INT64_MAX);
  if (!text.empty() && text.front() == '-') {
    const std::optional<uint64_t> magnitude = ParseDecimal(text.substr(1), kMaxPositive + 1);
    if (!magnitude) return std::nullopt;
    // -(2^63) has no positive counterpart; it is built from the smallest value.
    return *magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<int64_t>(*magnitude);
  }
  const std::optional<uint64_t> value = ParseDecimal(text, kMaxPositive);
  if (!value) return std::nullopt;
  return static_cast<int64_t>(*value);
}

/// The uid of the sender named in the control data, if it came with any.
/// Descriptors passed along are closed: nobody asked for them.
std::optional<uid_t> SenderUid(msghdr& header) {
  std::optional<uid_t> uid;
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      ucred credentials;
      std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
      uid = credentials.uid;
    } else if (c->cmsg_type == SCM_RIGHTS) {
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int passed;
        std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
        close(passed);
      }
    }
  }
  return uid;
}

PostResult PostResultFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
    case ENOTSOCK:
    case EPROTOTYPE:
      return PostResult::kNoSuchWindow;
    default:
      return PostResult::kFailed;
  }
}

}  // namespace

uint32_t RegisterWindowMessage(const std::string& name) {
  // FNV-1a over the name with A-Z folded, reduced to the range of
  // registered messages.
  uint32_t hash = 2166136261u;
  for (char c : name) {
    const unsigned char byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    hash = (hash ^ byte) * 16777619u;
  }
  return kMessageFirst + hash % kMessageCount;
}

std::string MessageFolderPath() {
  // The longest socket path inside the runtime folder must still fit.
  constexpr size_t kLongestInside = sizeof("/tavelin/4294967295.sock") - 1;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && runtime[0] == '/' &&
      std::strlen(runtime) + kLongestInside < sizeof(sockaddr_un::sun_path) &&
      stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 07777) == 0700)
    return std::string(runtime) + "/tavelin";
  return "/tmp/tavelin-" + std::to_string(geteuid());
}

std::optional<std::string> UsableMessageFolder() {
  const std::string folder = MessageFolderPath();
  // An existing folder keeps its mode; the test below decides whether it
  // is used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!IsPrivateFolder(folder)) return std::nullopt;
  return folder;
}

std::optional<WindowMessage> ParseWindowMessage(const std::string& text) {
  if (text.size() > kMaxDatagram) return std::nullopt;
  const size_t first = text.find(' ');
  if (first == std::string::npos) return std::nullopt;
  const size_t second = text.find(' ', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string_view all(text);
  const std::optional<uint64_t> message = ParseDecimal(all.substr(0, first), UINT32_MAX);
  const std::optional<uint64_t> wParam =
      ParseDecimal(all.substr(first + 1, second - first - 1), UINT64_MAX);
  // A third blank leaves a non-digit in the last field.
  const std::optional<int64_t> lParam = ParseSignedDecimal(all.substr(second + 1));
  if (!message || !wParam || !lParam) return std::nullopt;
  return WindowMessage{static_cast<uint32_t>(*message), *wParam, *lParam};
}

MessageWindow::MessageWindow() : MessageWindow(0) {}

MessageWindow::MessageWindow(uint32_t preferredHandle) {
  handle_ = preferredHandle != 0 ? preferredHandle : RandomHandle();
  const std::optional<std::string> folder = UsableMessageFolder();
  if (!folder) {
    failure_ = "the folder '" + MessageFolderPath() +
               "' cannot be created, or is no private folder of this user";
    return;
  }
  const auto fail = [&](const char* what) {
    failure_ = std::string(what) + " in '" + *folder + "': " + std::strerror(errno);
  };
  Fd socketFd(NewReceiver());
  if (socketFd.get() < 0) {
    fail("no socket can be made");
    return;
  }

  // Launchers starting at the same time take turns, so that one never
  // removes the socket another has just bound in place of a stale one.
  Fd lock(open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (lock.get() < 0) {
    fail("the folder cannot be opened");
    return;
  }
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      fail("the folder cannot be locked");
      return;
    }
  }
  // Stale sockets go first, so that a preferred handle whose launcher has
  // ended can be taken again.
  RemoveStaleSockets(*folder);

  uint32_t candidate = handle_;
  for (int attempt = 0; attempt < kHandleAttempts; ++attempt) {
    const std::string path = SocketPathOf(*folder, candidate);
    const BindResult result = BindAt(socketFd.get(), path);
    if (result == BindResult::kFailed) {
      fail("no socket can be bound");
      return;
    }
    if (result == BindResult::kBound) {
      handle_ = candidate;
      path_ = path;
      fd_ = socketFd.release();
      signalSlot_ = RegisterForSignals(path_);
      return;
    }
    candidate = RandomHandle();
  }
  failure_ = "no free window handle found in '" + *folder + "'";
}

MessageWindow::~MessageWindow() {
  if (signalSlot_ >= 0) signalSlots[signalSlot_].used.store(0, std::memory_order_release);
  // The file goes before the socket closes: until then the handle counts as
  // taken, and no other launcher can have bound the path.
  if (!path_.empty()) unlink(path_.c_str());
  if (fd_ >= 0) close(fd_);
}

std::vector<WindowMessage> MessageWindow::TakeMessages() {
  std::vector<WindowMessage> messages;
  if (fd_ < 0) return messages;
  for (int i = 0; i < kMaxDatagramsPerTake; ++i) {
    char text[kDatagramBuffer];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(4 * sizeof(int))];
    iovec part = {text, sizeof text};
    msghdr header = {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const std::optional<uid_t> sender = SenderUid(header);
    if (!sender || *sender != geteuid() || (header.msg_flags & MSG_TRUNC)) continue;
    if (const auto message = ParseWindowMessage(std::string(text, static_cast<size_t>(got))))
      messages.push_back(*message);
  }
  return messages;
}

PostResult PostWindowMessage(uint32_t handle, uint32_t message, uint64_t wParam, int64_t lParam) {
  const std::string folder = MessageFolderPath();
  if (!IsPrivateFolder(folder)) return PostResult::kNoSuchWindow;
  sockaddr_un address;
  if (!MakeAddress(SocketPathOf(folder, handle), address)) return PostResult::kFailed;
  Fd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return PostResultFromErrno(errno);

  const std::string text =
      std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
  // A launcher that does not read its socket must not hang the sender; a
  // full queue (others flooding it, a launcher busy for a moment) gets
  // retried for a while before the sender gives up.
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  ssize_t sent;
  for (;;) {
    sent = sendto(fd.get(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                  reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (sent >= 0 || errno == EINTR) {
      if (sent >= 0) break;
      continue;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) return PostResultFromErrno(errno);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long waited = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= kPostRetryMilliseconds) return PostResult::kQueueFull;
    const timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return sent == static_cast<ssize_t>(text.size()) ? PostResult::kDelivered : PostResult::kFailed;
}

}  // namespace platform
