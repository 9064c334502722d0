// Building blocks of the Linux file system (platform/filesystem.cpp):
// listings and tree walks on open folder descriptors. Functions return 0 or
// an errno value; the file system maps those to its results in one place.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/filesystem.h"

namespace platform::fsinternal {

/// An owned file descriptor, closed on destruction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) close(fd_);
      fd_ = other.release();
    }
    return *this;
  }

  int get() const { return fd_; }
  /// Gives up ownership and returns the descriptor.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

/// Closes the descriptor of a file that was only read, on a thread of its
/// own: on a share a close waits for the server's answer, which a reader
/// has no use for. Closes at once when that thread cannot be started.
void CloseWithoutWaiting(int fd) noexcept;

/// Hands the descriptor that `fd` holds to CloseWithoutWaiting when it goes
/// out of scope; declared after `fd`, so that it acts first.
class CloseWhenRead {
 public:
  explicit CloseWhenRead(Fd& fd) : fd_(fd) {}
  ~CloseWhenRead() {
    if (fd_) CloseWithoutWaiting(fd_.release());
  }
  CloseWhenRead(const CloseWhenRead&) = delete;
  CloseWhenRead& operator=(const CloseWhenRead&) = delete;

 private:
  Fd& fd_;
};

/// An open folder listing, closed on destruction.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

/// A time as nanoseconds since 1970 UTC, held at the limits of int64_t.
int64_t ToNanoseconds(const struct timespec& ts);

/// The identity of a file (device and inode in one number), as
/// DirEntry::fileId gives it.
uint64_t FileIdOf(const struct stat& st);

/// Splits a host path into its folder and last name (trailing slashes
/// ignored); false for "/" and paths without a folder.
bool SplitHost(std::string host, std::string& parent, std::string& base);

/// Whether `name` matches a pattern with "*" and "?" (exact letter case). A
/// pattern ending in ".*" also matches names without a dot, so "*.*"
/// matches every name. The empty pattern matches nothing.
bool MatchesPattern(std::string_view pattern, std::string_view name);

/// The entry at `path` relative to `dirFd` (AT_FDCWD for a full path),
/// reported under `name`; a final symbolic link is followed for the details
/// and marked as a link (a dangling one counts as a file). nullopt when
/// missing.
std::optional<DirEntry> StatEntry(int dirFd, const char* path, std::string name);

/// Walks an open folder (taking over the descriptor), calling `fn` for each
/// entry that matches `pattern` and has a Windows form (no "\", "*" or "?"
/// in its name); `fn` returns false to stop. False when the folder could
/// not be read to the end.
bool ForEachListed(int dirFd, std::string_view pattern, ListDetail detail,
                   const std::function<bool(DirEntry&&)>& fn);

/// Host names of the entries of an open folder (the descriptor stays open)
/// that match `pattern`. False when the folder cannot be read.
bool MatchingNames(int dirFd, std::string_view pattern, std::vector<std::string>& names);

/// The programs that processes of this user are running, read from /proc
/// once, when first asked: a delete asks for every file, so one snapshot
/// serves a whole tree.
class RunningPrograms {
 public:
  /// Whether the file `name` of `dirFd` (not following a final link) is the
  /// program of a running process of this user. False when it cannot be
  /// examined.
  bool Runs(int dirFd, const char* name);
  bool Runs(const struct stat& st);

 private:
  void Scan();
  bool scanned_ = false;
  std::vector<std::pair<dev_t, ino_t>> programs_;
};

/// Removes the entry `name` of `dirFd` with everything below it. A symbolic
/// link is removed itself and never descended; a running program's file is
/// kept and gives ETXTBSY. `type` is the entry's d_type when known
/// (DT_UNKNOWN otherwise).
int RemoveEntry(int dirFd, const char* name, unsigned char type, int depth,
                RunningPrograms& running);

/// Removes every entry of an open folder (taking over the descriptor) that
/// matches `pattern`; the folder itself stays.
int RemoveMatching(int dirFd, std::string_view pattern, RunningPrograms& running);

/// Whether a host path is the guarded cache folder or lies below it.
bool IsGuarded(const std::string& host);

/// Opens a host folder for reading its entries or working inside it. Below
/// the guarded cache folder the path is walked from that folder's held
/// descriptor without following any symbolic link (a link gives ELOOP or
/// ENOTDIR); elsewhere it is opened as given. -1 with errno on failure.
int OpenHostFolder(const std::string& host);

/// A folder for working inside it, opened as OpenHostFolder opens it, that
/// the caller does not close. Below the guarded cache folder the calling
/// thread keeps the folder of its last walk open and hands it out again for
/// the same path until a delete, move or rename may have changed the tree
/// (see ForgetWalkedFolders): many files copied into one folder walk to it
/// once; `fresh` walks again in any case. The descriptor stays valid until
/// the thread's next call. -1 with errno on failure.
int BorrowHostFolder(const std::string& host, Fd& owned, bool fresh = false);

/// Drops every folder kept by BorrowHostFolder, on every thread: called
/// before and after each operation that may delete, move or rename folders.
void ForgetWalkedFolders();

/// Creates a host folder with its missing parents when it lies below the
/// guarded cache folder (`handled` true), walking as OpenHostFolder does;
/// returns 0 or an errno value. Leaves other paths alone (`handled` false).
int MakeGuardedFolders(const std::string& host, bool& handled);

/// Copies the entry `srcName` of `srcDirFd` (a file, or a folder with its
/// content; symbolic links are followed) to `dstName` in `dstDirFd`, merging
/// into an existing folder and replacing existing files.
int CopyEntry(int srcDirFd, const char* srcName, int dstDirFd, const char* dstName);

/// Copies every entry of an open folder (taking over the descriptor) that
/// matches `pattern` into the folder `dstDirFd`.
int CopyMatching(int srcDirFd, std::string_view pattern, int dstDirFd);

/// Copies one regular file, keeping last-write time and permission bits.
/// The copy is written under a temporary name in the target's folder and
/// renamed into place when complete, so that no partial file ever bears
/// the target's name; an existing target is thereby replaced (unless
/// failIfExists, which gives EEXIST), never written through.
/// `bytes`, when given, gets the source's size once it is known.
int CopyFileAt(int srcDirFd, const char* srcName, int dstDirFd, const char* dstName,
               bool failIfExists, uint64_t* bytes = nullptr);

/// Creates a host folder with its missing parents; 0 when it is a folder
/// afterwards.
int MakeFolders(const std::string& host);

/// Writes all bytes to a descriptor.
int WriteAll(int fd, const char* data, size_t size);

/// The folders of $PATH in their order, empty entries kept (each search
/// decides what an empty entry means); the folders of `fallback` when PATH
/// is not set.
std::vector<std::string> SearchPathFolders(const char* fallback);

/// Whether `path` is a regular file (links followed) that this process may
/// execute.
bool IsExecutableFile(const std::string& path);

}  // namespace platform::fsinternal
