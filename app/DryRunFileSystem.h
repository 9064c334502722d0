// A file system for a dry run of the synchroniser: reads go to the file
// system that was in effect, every change is recorded instead of made and
// then answered as if it had been made, so that the run takes the same
// decisions as a real one without touching the disk. Construction installs
// it as platform::Fs(); destruction puts back the one before. The run's
// worker threads may call it at the same time.
//
// Every change is taken to succeed: a dry run lists what a run would try,
// not what might then fail.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/filesystem.h"

/// One change a run would make. Paths are full Windows paths.
struct DryRunChange {
  enum class Kind { kCopy, kDeleteFile, kDeleteLink, kDeleteFolder, kCreateFolder };
  Kind kind;
  std::string path;    // the file or folder changed: the copy's target
  std::string source;  // kCopy: the file copied; empty otherwise
};

class DryRunFileSystem : public platform::FileSystem {
 public:
  DryRunFileSystem();
  ~DryRunFileSystem() override;
  DryRunFileSystem(const DryRunFileSystem&) = delete;
  DryRunFileSystem& operator=(const DryRunFileSystem&) = delete;

  /// The changes recorded so far, in the order they were asked for.
  const std::vector<DryRunChange>& Changes() const { return changes_; }

  /// As the file system before, for entries the run has not changed; an
  /// entry it made is a file or a folder, one it removed is missing.
  std::optional<uint32_t> Attributes(const std::string& path) override;
  std::optional<platform::DirEntry> FindFirst(const std::string& pathOrPattern) override;
  /// A folder the run made lists the entries made in it; one it removed,
  /// or one inside such a folder, cannot be listed; any other lists as
  /// before, less what the run removed from it.
  bool List(const std::string& folder, const std::string& pattern,
            std::vector<platform::DirEntry>& out, platform::ListDetail detail) override;

  /// Recorded as kCreateFolder; false when the folder exists already.
  bool MakeFolder(const std::string& path) override;
  /// Copy and delete are recorded and give 0; move and rename, which the
  /// synchroniser never asks for, give 1 and record nothing.
  int ShellFileOperation(unsigned operation, unsigned flags, const std::string& source,
                         const std::string& target) override;
  /// Recorded as kDeleteFile or kDeleteLink; false when nothing is there.
  bool DeleteFile(const std::string& path) override;
  /// Recorded as kCopy; false when failIfExists and the target exists.
  bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) override;
  /// Writes nothing and gives true: a dry run writes no protocol.
  bool AppendToFile(const std::string& path, const std::string& bytes) override;
  /// A file that takes every append and writes nothing.
  std::unique_ptr<platform::AppendFile> OpenForAppend(const std::string& path) override;

 private:
  // What the run made or removed at a path (without trailing backslash).
  enum class State { kFile, kFolder, kRemoved };
  // The state of the path, or of the nearest folder above it that the run
  // removed; nullopt when the run has not changed it.
  std::optional<State> StateOf(const std::string& path) const;
  void Remove(const std::string& path);

  platform::FileSystem* previous_;
  std::recursive_mutex mutex_;  // calls may come from several threads
  std::map<std::string, State> states_;
  std::vector<DryRunChange> changes_;
};
