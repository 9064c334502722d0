#include "platform/turns.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "platform/pathmap.h"
#include "platform/windowmessages.h"

namespace platform {

namespace {

/// A 64-bit FNV-1a hash of a text, for a file name that stands for a path.
uint64_t HashOf(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

}  // namespace

FolderTurn::FolderTurn(const std::string& folder) {
  std::optional<std::string> host = ToHostPath(folder);
  const std::optional<std::string> lockFolder = UsableMessageFolder();
  if (!host || !lockFolder) return;
  while (host->size() > 1 && host->back() == '/') host->pop_back();
  char name[40];
  std::snprintf(name, sizeof name, "/cache-%016" PRIx64 ".lock", HashOf(*host));
  const std::string path = *lockFolder + name;
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ >= 0) path_ = path;
}

FolderTurn::~FolderTurn() {
  // Closing the descriptor releases the lock.
  if (fd_ >= 0) close(fd_);
}

bool FolderTurn::TryTake() {
  if (fd_ < 0) return true;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
}

}  // namespace platform
