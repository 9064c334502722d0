// tavelin_client.h: lets a program started by the Tavelin launcher on Linux
// close the launcher's splash window. Header only; needs nothing but POSIX
// and the C++ standard library (C++11 or newer).
//
//   #include <tavelin/tavelin_client.h>   // package tavelin-zelvat-dev
//   int main(int argc, char** argv) {
//     ... load everything ...
//     tavelin_client::SendCloseMessage(argc, argv);   // the splash window goes
//   }
//
// The launcher passes /HWND:<window handle> and /WMSG:<message number> as
// the last two arguments, after the parameter text it passes on as one
// argument and, for a program started from the cache copy, /STARTEXE:. The
// message goes as one datagram of ASCII text "<message> 0 0" to the Unix
// datagram socket <folder>/<handle>.sock, where
// <folder> is $XDG_RUNTIME_DIR/tavelin when that variable names, by an
// absolute path, an existing folder of the user with mode 0700 that leaves
// room for the socket paths inside it, and /tmp/tavelin-<uid> otherwise (the
// launcher's own rule). A full queue at the launcher is retried for up to
// two seconds.
#ifndef TAVELIN_CLIENT_H
#define TAVELIN_CLIENT_H

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tavelin_client {

/// The folder of the launchers' message sockets for the current user.
inline std::string SocketFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string::size_type longestInside = sizeof("/tavelin/4294967295.sock") - 1;
  struct stat st;
  if (runtime != nullptr && runtime[0] == '/' &&
      std::strlen(runtime) + longestInside < sizeof(sockaddr_un().sun_path) &&
      stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 07777) == 0700)
    return std::string(runtime) + "/tavelin";
  return "/tmp/tavelin-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

/// What became of a message.
enum Outcome {
  kDelivered,       // queued at the launcher's socket
  kNoSuchLauncher,  // no launcher with that handle runs (no socket there)
  kQueueFull,       // the launcher's queue stayed full for two seconds
  kNoHandshake,     // no valid /HWND: and /WMSG: among the arguments
  kFailed           // the socket folder is not the user's own, or sending failed
};

/// The value of an unsigned decimal number of up to 32 bits; false for an
/// empty text, any other character or a larger value.
inline bool ParseNumber(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

/// Whether `argument` starts with `name` (an upper-case switch such as
/// "/HWND:"), letters compared without case; the rest goes to `value`.
inline bool MatchSwitch(const std::string& argument, const char* name, std::string& value) {
  const std::string::size_type length = std::strlen(name);
  if (argument.size() < length) return false;
  for (std::string::size_type i = 0; i < length; ++i) {
    char c = argument[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != name[i]) return false;
  }
  value = argument.substr(length);
  return true;
}

/// Sends `message` to the launcher window `handle` without waiting for it
/// to be read; retries a full queue for up to two seconds. Says what became
/// of it (never kNoHandshake).
inline Outcome Deliver(uint32_t handle, uint32_t message) {
  const std::string folder = SocketFolder();
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0) return errno == ENOENT ? kNoSuchLauncher : kFailed;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return kFailed;

  const std::string path =
      folder + "/" + std::to_string(static_cast<unsigned long>(handle)) + ".sock";
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return kFailed;
  std::memcpy(address.sun_path, path.c_str(), path.size());

  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kFailed;
  const std::string text = std::to_string(static_cast<unsigned long>(message)) + " 0 0";
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  Outcome outcome = kFailed;
  for (;;) {
    const ssize_t sent = sendto(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent >= 0) {
      outcome = sent == static_cast<ssize_t>(text.size()) ? kDelivered : kFailed;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTSOCK || errno == EPROTOTYPE) {
      outcome = kNoSuchLauncher;
      break;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    // Others may flood the launcher's queue; it reads it as it can.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long waited =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= 2000) {
      outcome = kQueueFull;
      break;
    }
    const timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  close(fd);
  return outcome;
}

/// Deliver, as true when the message was queued.
inline bool PostMessage(uint32_t handle, uint32_t message) {
  return Deliver(handle, message) == kDelivered;
}

/// Finds /HWND:<n> and /WMSG:<n> among a started program's arguments (switch
/// names in any letter case; where one is given more than once, the last
/// counts, as the launcher appends its own after the parameters it passes
/// on) and sends the close message. True when it was delivered; false when
/// a switch is missing or its value is no decimal number of up to 32 bits,
/// or the message could not be delivered.
inline bool SendCloseMessage(const std::vector<std::string>& arguments);

/// SendCloseMessage, saying what became of the message (kNoHandshake when a
/// switch is missing or invalid).
inline Outcome DeliverCloseMessage(const std::vector<std::string>& arguments) {
  bool haveHandle = false, haveMessage = false;
  uint32_t handle = 0, message = 0;
  for (std::vector<std::string>::size_type i = 0; i < arguments.size(); ++i) {
    std::string value;
    if (MatchSwitch(arguments[i], "/HWND:", value)) haveHandle = ParseNumber(value, handle);
    if (MatchSwitch(arguments[i], "/WMSG:", value)) haveMessage = ParseNumber(value, message);
  }
  if (!haveHandle || !haveMessage) return kNoHandshake;
  return Deliver(handle, message);
}

inline bool SendCloseMessage(const std::vector<std::string>& arguments) {
  return DeliverCloseMessage(arguments) == kDelivered;
}

/// SendCloseMessage for main's arguments (argv[0], the program, is skipped).
inline bool SendCloseMessage(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i] != nullptr ? argv[i] : "");
  return SendCloseMessage(arguments);
}

}  // namespace tavelin_client

#endif  // TAVELIN_CLIENT_H
