// Window handles and registered window messages between processes: the
// splash window receives its close message on a Unix datagram socket
// <folder>/<handle>.sock in a per-user folder, one datagram of ASCII text
// "<message> <wParam> <lParam>" per message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

/// A number from 0xC000 to 0xFFFF; the same name gives the same number in
/// every process (a fixed hash of the name, letters A-Z compared without
/// case). Never fails.
uint32_t RegisterWindowMessage(const std::string& name);

struct WindowMessage {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  bool operator==(const WindowMessage&) const = default;
};

/// The per-user folder of the message sockets as a host path:
/// $XDG_RUNTIME_DIR/tavelin when that variable names, by an absolute path,
/// an existing folder of the user with mode 0700 that is short enough for
/// the socket paths inside it; otherwise /tmp/tavelin-<uid>. Programs that
/// send messages find the folder by the same rule.
std::string MessageFolderPath();

/// MessageFolderPath(), created with mode 0700 when missing. std::nullopt
/// when it cannot be created or must not be used: it is a symbolic link or
/// no folder, belongs to another user, or is open to group or others.
std::optional<std::string> UsableMessageFolder();

/// Parses the text of one datagram: three decimal numbers separated by
/// single blanks, lParam optionally with a leading '-'. std::nullopt for
/// anything else (other field counts, other characters, values out of
/// range, leading or trailing bytes, more than 52 bytes).
std::optional<WindowMessage> ParseWindowMessage(const std::string& text);

/// The receiving end of one splash window. Created with a window handle
/// unique among the user's running launchers; where the per-user socket
/// folder is usable it binds <folder>/<handle>.sock. The socket is
/// non-blocking and close-on-exec. While it exists, SIGTERM, SIGINT and
/// SIGHUP (where they still have their default action) remove the socket
/// file before they end the process.
class MessageWindow {
 public:
  /// Never fails; without a usable folder there is simply no socket.
  MessageWindow();
  /// Takes `preferredHandle` when it is not 0 and no running launcher uses
  /// it (a stale socket file of an ended launcher is replaced); otherwise
  /// as the default constructor. For tests and tools.
  explicit MessageWindow(uint32_t preferredHandle);
  /// Removes its socket file and closes the socket.
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  /// The window handle, never 0.
  uint32_t Handle() const { return handle_; }
  /// The socket to watch for readability (QSocketNotifier); -1 without a
  /// socket.
  int Descriptor() const { return fd_; }
  /// The host path of the bound socket file; empty without a socket.
  const std::string& SocketPath() const { return path_; }
  /// Why there is no socket (naming the folder); empty with a socket.
  const std::string& Failure() const { return failure_; }
  /// Every message waiting, oldest first; empty when none waits or there
  /// is no socket. Never blocks. Malformed datagrams and datagrams from
  /// other users are dropped.
  std::vector<WindowMessage> TakeMessages();

 private:
  uint32_t handle_ = 0;
  int fd_ = -1;
  int signalSlot_ = -1;
  std::string path_;
  std::string failure_;
};

enum class PostResult { kDelivered, kNoSuchWindow, kQueueFull, kFailed };

/// How long a sender waits for room in a full receive queue.
inline constexpr int kPostRetryMilliseconds = 2000;

/// Sends a message to the window with `handle` without waiting for it to be
/// read. kDelivered when it was queued at the window's socket;
/// kNoSuchWindow when no running launcher has that handle (no socket, a
/// stale one, or no usable folder); kQueueFull when the window's receive
/// queue stayed full for kPostRetryMilliseconds; kFailed for other errors.
PostResult PostWindowMessage(uint32_t handle, uint32_t message, uint64_t wParam = 0,
                             int64_t lParam = 0);

}  // namespace platform
