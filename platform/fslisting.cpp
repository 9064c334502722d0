// Folder listings and single-entry lookups for the Linux file system.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/fsinternal.h"

namespace platform::fsinternal {
namespace {

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Plain "*" and "?" matching with one backtracking point: linear enough for
// any name, whatever the pattern.
bool Glob(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

uint32_t BasicAttributes(bool isDirectory, bool isLink, std::string_view name) {
  uint32_t attributes = isDirectory ? kAttrDirectory : kAttrArchive;
  if (!name.empty() && name[0] == '.') attributes |= kAttrHidden;
  if (isLink) attributes |= kAttrReparsePoint;
  return attributes;
}

}  // namespace

int64_t ToNanoseconds(const struct timespec& ts) {
  // Times beyond the year 2262 do not fit; they are held at the limit.
  constexpr int64_t kMaxSeconds = INT64_MAX / 1000000000 - 1;
  if (ts.tv_sec > kMaxSeconds) return kMaxSeconds * 1000000000;
  if (ts.tv_sec < -kMaxSeconds) return -kMaxSeconds * 1000000000;
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Device and inode in one number: exact within a device, mixed across
// devices so that different devices rarely meet.
uint64_t FileIdOf(const struct stat& st) {
  uint64_t dev = static_cast<uint64_t>(st.st_dev) + 0x9E3779B97F4A7C15ull;
  dev = (dev ^ (dev >> 30)) * 0xBF58476D1CE4E5B9ull;
  dev = (dev ^ (dev >> 27)) * 0x94D049BB133111EBull;
  return (dev ^ (dev >> 31)) ^ static_cast<uint64_t>(st.st_ino);
}

bool SplitHost(std::string host, std::string& parent, std::string& base) {
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos || slash + 1 >= host.size()) return false;
  parent = slash == 0 ? "/" : host.substr(0, slash);
  base = host.substr(slash + 1);
  return true;
}

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  // "*" and "*.*" match every name; they are by far the most common patterns.
  if (pattern == "*" || pattern == "*.*") return true;
  if (Glob(pattern, name)) return true;
  // A name without a dot has an empty extension, which ".*" matches.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         Glob(pattern.substr(0, pattern.size() - 2), name);
}

std::optional<DirEntry> StatEntry(int dirFd, const char* path, std::string name) {
  struct stat st;
  if (fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  DirEntry entry;
  entry.isLink = S_ISLNK(st.st_mode);
  if (entry.isLink) {
    struct stat target;
    if (fstatat(dirFd, path, &target, 0) == 0) st = target;
  }
  const bool dangling = S_ISLNK(st.st_mode);
  entry.isDirectory = S_ISDIR(st.st_mode);
  entry.size = entry.isDirectory || dangling ? 0 : static_cast<uint64_t>(st.st_size);
  entry.lastWriteNs = ToNanoseconds(st.st_mtim);
  entry.fileId = FileIdOf(st);
  entry.attributes = BasicAttributes(entry.isDirectory, entry.isLink, name);
  if (!entry.isDirectory && !dangling && !(st.st_mode & S_IWUSR)) entry.attributes |= kAttrReadOnly;
  entry.name = std::move(name);
  return entry;
}

bool ForEachListed(int dirFd, std::string_view pattern, ListDetail detail,
                   const std::function<bool(DirEntry&&)>& fn) {
  DirPtr dir(fdopendir(dirFd));
  if (!dir) {
    close(dirFd);
    return false;
  }
  const int fd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir.get());
    if (!d) return errno == 0;
    if (IsDotOrDotDot(d->d_name)) continue;
    const std::string_view name(d->d_name);
    // A host name with "\", "*" or "?" has no Windows form: joined to its
    // folder it would name other entries, or a pattern.
    if (name.find_first_of("\\*?") != std::string_view::npos) continue;
    if (!MatchesPattern(pattern, name)) continue;

    std::optional<DirEntry> entry;
    if (detail == ListDetail::kNamesOnly && (d->d_type == DT_DIR || d->d_type == DT_REG)) {
      entry.emplace();
      entry->name = name;
      entry->isDirectory = d->d_type == DT_DIR;
      entry->attributes = BasicAttributes(entry->isDirectory, false, name);
    } else {
      entry = StatEntry(fd, d->d_name, std::string(name));
    }
    // An entry that vanished since readdir is simply not listed.
    if (entry && !fn(std::move(*entry))) return true;
  }
}

bool MatchingNames(int dirFd, std::string_view pattern, std::vector<std::string>& names) {
  const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DirPtr dir(fdopendir(copy));
  if (!dir) {
    close(copy);
    return false;
  }
  // The descriptor may have been read before; start from the beginning.
  rewinddir(dir.get());
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir.get());
    if (!d) return errno == 0;
    if (!IsDotOrDotDot(d->d_name) && MatchesPattern(pattern, d->d_name)) names.emplace_back(d->d_name);
  }
}

}  // namespace platform::fsinternal
