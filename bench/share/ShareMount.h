// The slow share mounted for the time of a scope: served by a child process,
// and gone when the scope ends, when the benchmark is interrupted or aborts,
// and when it is killed.
#pragma once

#include <string>
#include <sys/types.h>

#include "bench/share/SlowShare.h"

namespace slowshare {

class ShareMount {
 public:
  /// Mounts the share at `mountpoint` (made when missing), served by a
  /// child process; Mounted() tells whether that worked. Nothing is mounted
  /// over a mountpoint that is in use.
  ShareMount(const ShareOptions& options, const std::string& mountpoint);
  /// Unmount().
  ~ShareMount();
  ShareMount(const ShareMount&) = delete;
  ShareMount& operator=(const ShareMount&) = delete;

  bool Mounted() const { return server_ > 0; }

  /// The requests the share has served so far (all of them once Unmount
  /// has returned).
  const RequestCounts& Requests() const { return *counts_; }

  /// Removes the mount and waits for the server to end; true when nothing
  /// is mounted at the mountpoint afterwards. A mount that failed leaves the
  /// mountpoint as it found it and gives true only when it is free.
  bool Unmount();

 private:
  std::string mountpoint_;
  pid_t server_ = -1;
  // Shared with the server's process, which counts into it; this one's own
  // when no memory could be shared (then nothing is mounted).
  RequestCounts ownCounts_;
  RequestCounts* counts_ = &ownCounts_;
  bool sharedCounts_ = false;
};

/// Whether something is mounted at `path`, as /proc/self/mountinfo lists
/// it; false when the path's folder cannot be resolved.
bool IsMountPoint(const std::string& path);

/// Detaches whatever is mounted at `path`, for example a share left by a
/// run that was killed together with its server; false when nothing was
/// mounted there or it could not be detached.
bool DetachMount(const std::string& path);

/// Runs `command` through the shell as std::system does and returns its
/// exit code, -1 when it did not exit normally. std::system ignores SIGINT
/// and SIGQUIT in its caller while the command runs; a command that was
/// ended by one of them (the user pressed Ctrl-C) passes it on to this
/// process, so that the benchmark stops and its shares are unmounted.
int RunCommand(const std::string& command);

}  // namespace slowshare
