// The guarded folder and the running programs: the two checks that keep the
// cache's deletes where they belong. A cache folder that passed its check
// is held open, and every operation below it walks from that descriptor
// without following symbolic links, so that a folder swapped for a link
// afterwards redirects nothing. A file that a process of this user is
// running counts as in use and is not deleted, as Windows keeps a running
// program's file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/fsinternal.h"
#include "platform/pathmap.h"

namespace platform {
namespace fsinternal {
namespace {

struct GuardedFolder {
  std::string host;  // without trailing slash
  Fd fd;
  dev_t dev = 0;
  ino_t ino = 0;
};

std::mutex& GuardMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const GuardedFolder>& Guard() {
  static std::shared_ptr<const GuardedFolder> guard;
  return guard;
}

std::shared_ptr<const GuardedFolder> CurrentGuard() {
  std::lock_guard<std::mutex> lock(GuardMutex());
  return Guard();
}

// Counts the operations that may have deleted, moved or renamed folders;
// a kept folder from an earlier count is walked to again.
std::atomic<uint64_t> walkGeneration{0};

// The folder below the guarded folder that this thread walked to last.
struct WalkedFolder {
  std::shared_ptr<const GuardedFolder> guard;
  std::string rest;
  uint64_t generation = 0;
  Fd fd;
};

WalkedFolder& LastWalk() {
  thread_local WalkedFolder walked;
  return walked;
}

void SetGuard(std::shared_ptr<const GuardedFolder> guard) {
  std::lock_guard<std::mutex> lock(GuardMutex());
  Guard() = std::move(guard);
  walkGeneration.fetch_add(1);
}

/// Holds the opened folder `host` (examined as `st`): from now on every
/// operation below its path walks from this descriptor.
void HoldFolder(const std::string& host, const struct stat& st, Fd fd) {
  auto guard = std::make_shared<GuardedFolder>();
  guard->host = host;
  guard->dev = st.st_dev;
  guard->ino = st.st_ino;
  guard->fd = std::move(fd);
  SetGuard(std::move(guard));
}

std::string WithoutTrailingSlash(std::string host) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

/// The part of `host` below `folder` ("" for the folder itself); false when
/// `host` lies elsewhere.
bool Below(const std::string& host, const std::string& folder, std::string& rest) {
  if (host.compare(0, folder.size(), folder) != 0) return false;
  if (host.size() == folder.size()) {
    rest.clear();
    return true;
  }
  if (host[folder.size()] != '/') return false;
  rest = host.substr(folder.size() + 1);
  return true;
}

/// Walks `rest` from the guarded folder, folder by folder, never following a
/// symbolic link; with `make`, missing folders are created on the way.
/// Returns the descriptor of the last folder, or -1 with errno set.
int WalkBelow(const GuardedFolder& guard, const std::string& rest, bool make) {
  // The first level is opened from the held descriptor itself, which stays
  // open; -1 stands for it until then.
  int fd = -1;
  const auto closeOwn = [&fd] {
    const int error = errno;
    if (fd >= 0) close(fd);
    errno = error;
  };
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    const std::string name = rest.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      closeOwn();
      errno = EACCES;
      return -1;
    }
    const int at = fd >= 0 ? fd : guard.fd.get();
    if (make && mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
      closeOwn();
      return -1;
    }
    const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    closeOwn();
    if (next < 0) return -1;
    fd = next;
  }
  // The folder itself gets a description of its own: a duplicate of the
  // held descriptor would share its reading position with every listing.
  return fd >= 0 ? fd : openat(guard.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool IsGuarded(const std::string& host) {
  const std::shared_ptr<const GuardedFolder> guard = CurrentGuard();
  std::string rest;
  return guard && Below(WithoutTrailingSlash(host), guard->host, rest);
}

int OpenHostFolder(const std::string& host) {
  const std::shared_ptr<const GuardedFolder> guard = CurrentGuard();
  std::string rest;
  if (guard && Below(WithoutTrailingSlash(host), guard->host, rest))
    return WalkBelow(*guard, rest, false);
  return open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int BorrowHostFolder(const std::string& host, Fd& owned, bool fresh) {
  std::shared_ptr<const GuardedFolder> guard = CurrentGuard();
  std::string rest;
  if (!guard || !Below(WithoutTrailingSlash(host), guard->host, rest)) {
    owned = Fd(OpenHostFolder(host));
    return owned.get();
  }
  WalkedFolder& last = LastWalk();
  const uint64_t generation = walkGeneration.load();
  if (!fresh && last.fd && last.guard == guard && last.generation == generation &&
      last.rest == rest)
    return last.fd.get();
  last.fd = Fd(WalkBelow(*guard, rest, false));
  if (!last.fd) return -1;
  last.guard = std::move(guard);
  last.rest = std::move(rest);
  last.generation = generation;
  return last.fd.get();
}

void ForgetWalkedFolders() { walkGeneration.fetch_add(1); }

int MakeGuardedFolders(const std::string& host, bool& handled) {
  const std::shared_ptr<const GuardedFolder> guard = CurrentGuard();
  std::string rest;
  handled = guard && Below(WithoutTrailingSlash(host), guard->host, rest);
  if (!handled) return 0;
  const int fd = WalkBelow(*guard, rest, true);
  if (fd < 0) return errno != 0 ? errno : EIO;
  close(fd);
  return 0;
}

// --- Running programs --------------------------------------------------------

bool RunningPrograms::Runs(int dirFd, const char* name) {
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return Runs(st);
}

bool RunningPrograms::Runs(const struct stat& st) {
  // Only a regular file with an execute bit can be a process's program.
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  if (!scanned_) Scan();
  return std::find(programs_.begin(), programs_.end(), std::make_pair(st.st_dev, st.st_ino)) !=
         programs_.end();
}

void RunningPrograms::Scan() {
  scanned_ = true;
  const uid_t user = geteuid();
  DirPtr proc(opendir("/proc"));
  if (!proc) return;
  const int procFd = dirfd(proc.get());
  while (const dirent* d = readdir(proc.get())) {
    if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
    struct stat process;
    if (fstatat(procFd, d->d_name, &process, 0) != 0 || process.st_uid != user) continue;
    // The link "exe" leads to the program file, also after it was deleted.
    const std::string exe = std::string(d->d_name) + "/exe";
    struct stat program;
    if (fstatat(procFd, exe.c_str(), &program, 0) != 0) continue;
    programs_.emplace_back(program.st_dev, program.st_ino);
  }
}

}  // namespace fsinternal

using fsinternal::Fd;

std::string GuardCacheFolder(const std::string& folder, bool restrict) {
  std::optional<std::string> mapped = ToHostPath(folder);
  if (!mapped) return {};
  const std::string host = fsinternal::WithoutTrailingSlash(*mapped);
  std::string parent, base;
  if (!fsinternal::SplitHost(host, parent, base)) return "'" + host + "' is no folder of its own";
  Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) return {};
  struct stat st;
  // In a base folder that others may write to, another user can rename the
  // cache folder away and put his own folder or a link in its place; the
  // sticky bit (as /tmp has it) leaves that to the owner of the entry.
  if (fstat(parentFd.get(), &st) != 0) return "'" + parent + "' cannot be examined";
  if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "'" + parent + "' is writable by others without the sticky bit (mode " + mode + ")";
  }
  Fd fd(openat(parentFd.get(), base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int openError = errno;
    if (fstatat(parentFd.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    if (S_ISLNK(st.st_mode)) return "'" + host + "' is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return "'" + host + "' is not a folder";
    // A private folder of another user cannot be opened at all.
    if (st.st_uid != geteuid())
      return "'" + host + "' belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return "'" + host + "' cannot be opened (" + std::strerror(openError) + ")";
  }
  if (fstat(fd.get(), &st) != 0) return "'" + host + "' cannot be examined";
  if (st.st_uid != geteuid())
    return "'" + host + "' belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if (restrict && (st.st_mode & 07777) != 0700 && fchmod(fd.get(), 0700) == 0) st.st_mode = S_IFDIR | 0700;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "'" + host + "' is writable by group or others (mode " + mode + ")";
  }
  const std::shared_ptr<const fsinternal::GuardedFolder> current = fsinternal::CurrentGuard();
  if (current && current->host == host && current->dev == st.st_dev && current->ino == st.st_ino)
    return {};
  fsinternal::HoldFolder(host, st, std::move(fd));
  return {};
}

}  // namespace platform

// --- The target of a command-line synchronisation ---------------------------

namespace platform {

std::string GuardTargetFolder(const std::string& folder) {
  const std::optional<std::string> mapped = ToHostPath(folder);
  if (!mapped) return "'" + folder + "' is on no drive of the drive map";
  const std::string host = fsinternal::WithoutTrailingSlash(*mapped);
  std::string parent, base;
  if (!fsinternal::SplitHost(host, parent, base)) return "'" + host + "' is no folder of its own";
  fsinternal::Fd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFd) return "'" + parent + "' cannot be opened: " + std::strerror(errno);
  fsinternal::Fd fd(
      openat(parentFd.get(), base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    struct stat st;
    if (fstatat(parentFd.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return "'" + host + "' is a symbolic link";
      if (!S_ISDIR(st.st_mode)) return "'" + host + "' is not a folder";
    }
    return "'" + host + "' cannot be opened: " + std::strerror(error);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0)
    return "'" + host + "' cannot be examined: " + std::strerror(errno);
  fsinternal::HoldFolder(host, st, std::move(fd));
  return {};
}

}  // namespace platform
