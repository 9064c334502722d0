#include "platform/fsdiagnosis.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fsinternal.h"
#include "platform/pathmap.h"

namespace platform {
namespace {

using fsinternal::Fd;

std::string Reason(int error) { return error != 0 ? std::strerror(error) : std::string(); }

std::string NameOfUser(uid_t uid) {
  // The reentrant call: the process may have worker threads.
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

// Whether the folder `dirFd` takes new entries, and room for `bytes` more.
int WritableWithRoom(int dirFd, uint64_t bytes) {
  if (faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct statvfs fs;
  if (fstatvfs(dirFd, &fs) != 0) return 0;
  if (fs.f_favail == 0 && fs.f_files != 0) return ENOSPC;
  if (static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < bytes) return ENOSPC;
  return 0;
}

}  // namespace

std::string CopyFailureReason(const std::string& source, const std::string& target) {
  const std::optional<std::string> from = ToHostPath(source);
  const std::optional<std::string> to = ToHostPath(target);
  if (!from || !to) return Reason(ENOENT);
  // The source as the copy opens it: a FIFO must not hang here either.
  Fd in(open(from->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!in || fstat(in.get(), &st) != 0) return Reason(errno);
  if (S_ISDIR(st.st_mode)) return Reason(EISDIR);
  if (!S_ISREG(st.st_mode)) return Reason(EINVAL);

  std::string parent, base;
  if (!fsinternal::SplitHost(*to, parent, base)) return Reason(EINVAL);
  // Below a held target folder the walk is the one the copy takes.
  Fd parentFd(fsinternal::OpenHostFolder(parent));
  if (!parentFd) return Reason(errno);
  struct stat old;
  if (fstatat(parentFd.get(), base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(old.st_mode))
    return Reason(EISDIR);
  return Reason(WritableWithRoom(parentFd.get(), static_cast<uint64_t>(st.st_size)));
}

std::string ListingFailureReason(const std::string& folder) {
  const std::optional<std::string> host = ToHostPath(folder);
  if (!host) return {};
  const int fd = fsinternal::OpenHostFolder(*host);
  if (fd < 0) return Reason(errno);
  // Reading the entries can fail where opening did not.
  fsinternal::DirPtr dir(fdopendir(fd));
  if (!dir) {
    const int error = errno;
    close(fd);
    return Reason(error);
  }
  errno = 0;
  while (readdir(dir.get())) errno = 0;
  return Reason(errno);
}

std::string FolderCreationReason(const std::string& folder) {
  const std::optional<std::string> mapped = ToHostPath(folder);
  if (!mapped) return Reason(ENOENT);
  std::string host = *mapped;
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  // Up to the nearest part of the path that is there.
  for (std::string path = host;;) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Reason(path == host ? EEXIST : ENOTDIR);
      if (path == host) return {};
      Fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fd) return Reason(errno);
      return Reason(WritableWithRoom(fd.get(), 0));
    }
    if (errno != ENOENT) return Reason(errno);
    std::string parent, base;
    if (!fsinternal::SplitHost(path, parent, base)) return Reason(ENOENT);
    path = parent;
  }
}

std::optional<std::string> FolderOwner(const std::string& folder) {
  const std::optional<std::string> host = ToHostPath(folder);
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0) return std::nullopt;
  return NameOfUser(st.st_uid);
}

std::string EffectiveUser() { return NameOfUser(geteuid()); }

bool ActsAsSuperuser() { return geteuid() == 0; }

}  // namespace platform
