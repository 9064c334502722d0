// A Samba server of a test's own, reached through a user-space (FUSE) mount
// of its share, as a school's program folder on a Windows or Samba server
// is reached from a Linux desktop.
//
// The server runs in a network namespace of its own (only the loopback
// interface, so nothing outside the machine sees it and several tests can
// run at once), with a configuration, state folders and logs below a
// temporary folder, sharing one folder of it read-only to guests. smbnetfs
// mounts the network there; the share shows at MOUNT/127.0.0.1/tavelin.
// Every process started here is ended and the mount removed on
// destruction, also when a test failed.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

#include "testing/TempDir.h"

namespace testing_support {

class SambaShare {
 public:
  /// Why the server cannot run on this machine: "needs root" or "/dev/fuse
  /// is missing" (reasons to skip); empty when it can.
  static std::string SkipReason();

  SambaShare();
  /// Unmounts the share and ends smbnetfs, the server (a stopped one too)
  /// and the namespace.
  ~SambaShare();
  SambaShare(const SambaShare&) = delete;
  SambaShare& operator=(const SambaShare&) = delete;

  /// Starts the namespace, the server and the mount and waits until the
  /// share can be listed. Returns what went wrong, empty on success.
  std::string Start();

  /// Host path of the folder the server shares (written by the test as an
  /// administrator writes on the server).
  std::string ServerFolder(const std::string& relative = "") const;
  /// Host path of the share as the mount shows it.
  std::string Mounted(const std::string& relative = "") const;

  /// Stops (SIGSTOP) or continues (SIGCONT) the server and its children.
  void Pause() const;
  void Resume() const;
  /// Kills the server and its children (SIGKILL) and reaps the server.
  void KillServer();
  /// Starts the server again after KillServer (and the client, after
  /// KillClient) and waits until the share can be listed through the mount. Returns what went wrong, empty on success.
  std::string RestartServer();

  /// Kills smbnetfs (SIGKILL), which makes every request of the mount that
  /// it has not answered fail, and removes the mount. smbnetfs may never
  /// answer requests that were under way when the server went away.
  void KillClient();
  /// Mounts the share again after KillClient and waits until it can be
  /// listed. Returns what went wrong, empty on success.
  std::string RestartClient();
  /// Whether KillClient was called since the last start of the client.
  bool ClientKilled() const { return clientKilled_; }

  /// Waits at most `ms` until the share can be listed through the mount.
  bool WaitUntilReachable(int ms) const;

  /// The server's and the mount's own output, for failure messages.
  std::string Logs() const;

 private:
  std::string StartServer();
  std::string StartClient();
  void Stop();

  TempDir dir_;
  pid_t holder_ = 0;    // keeps the network namespace; ends when its pipe closes
  int holderPipe_ = -1;  // write end: closed to end the holder
  int netns_ = -1;      // the namespace, opened from the holder
  pid_t smbd_ = 0;      // leader of its own process group
  pid_t smbnetfs_ = 0;  // leader of its own process group
  bool mounted_ = false;
  std::atomic<bool> clientKilled_{false};
};

}  // namespace testing_support
