// Turns among the user's launchers: an advisory lock per folder, so that
// launchers that work on the same cache folder do so one after another.
#pragma once

#include <string>

namespace platform {

/// One launcher's claim on a folder. The lock file lies in the user's
/// private socket folder (see MessageFolderPath), named after the folder's
/// host path, so that it exists before the folder does and no update run
/// of the folder ever deletes it. The lock goes with the process: a
/// launcher that dies releases it.
class FolderTurn {
 public:
  /// Opens the lock file for `folder` (a Windows path), taking nothing yet.
  /// Without a usable socket folder or host path there is no lock file,
  /// and TryTake always succeeds: nothing must wait for good.
  explicit FolderTurn(const std::string& folder);
  /// Releases the lock when held.
  ~FolderTurn();
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

  /// Takes the lock when no other launcher holds it; never waits. True when
  /// this turn now holds it (or there is no lock file).
  bool TryTake();

  /// The host path of the lock file; empty without one.
  const std::string& LockPath() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace platform
