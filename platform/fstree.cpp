// Tree copy and tree delete for the Linux file system, walking open folder
// descriptors so that neither path length nor symbolic links lead them
// astray. A tree copy keeps several files in flight on worker threads.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/fsinternal.h"
#include "platform/workers.h"

namespace platform::fsinternal {
namespace {

// Deeper trees than this are refused rather than risking the stack.
constexpr int kMaxDepth = 1000;

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// errno of the call that just failed, never 0.
int LastError() { return errno != 0 ? errno : EIO; }

struct FileIdentity {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// --- Delete ----------------------------------------------------------------

int RemoveFolder(int parentFd, const char* name, int depth, RunningPrograms& running);

// Removes the matching entries of an open folder (taking the descriptor);
// goes on after a failure and returns the first error.
int RemoveChildren(int fd, std::string_view pattern, bool all, int depth,
                   RunningPrograms& running) {
  DirPtr dir(fdopendir(fd));
  if (!dir) {
    const int err = LastError();
    close(fd);
    return err;
  }
  int first = 0;
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir.get());
    if (!d) {
      if (errno != 0 && !first) first = errno;
      return first;
    }
    if (IsDotOrDotDot(d->d_name) || (!all && !MatchesPattern(pattern, d->d_name))) continue;
    const int err = RemoveEntry(dirfd(dir.get()), d->d_name, d->d_type, depth + 1, running);
    if (err && !first) first = err;
  }
}

int RemoveFolder(int parentFd, const char* name, int depth, RunningPrograms& running) {
  if (depth > kMaxDepth) return ELOOP;
  // Some file systems do not list entries created or renamed during the
  // walk; a folder that is still not empty gets another pass.
  for (int pass = 0; pass < 3; ++pass) {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return LastError();
    const int err = RemoveChildren(fd, {}, true, depth, running);
    if (unlinkat(parentFd, name, AT_REMOVEDIR) == 0) return 0;
    if (err) return err;
    if (errno != ENOTEMPTY && errno != EEXIST) return LastError();
  }
  return ENOTEMPTY;
}

// --- Copy ------------------------------------------------------------------

// Files in flight at once, and files waiting for a worker: enough to keep
// a share busy, few enough that the memory held stays small.
constexpr int kCopyWorkers = 16;
constexpr size_t kCopyQueue = 64;

// A target folder while its files are being copied, shared by the walk and
// the files in flight: its source listing (whose descriptor the workers
// open the files from) and its target descriptor stay open until the last
// of them lets go; then it gets the source folder's bits and times.
struct FolderCopy {
  DirPtr src;
  Fd ownedDst;
  int dst = -1;
  bool keepsSourceStat = false;  // set bits and times when done
  struct stat st {};

  ~FolderCopy() {
    if (!keepsSourceStat) return;
    // Bits and times go on last: adding the content changed the time, and a
    // read-only source folder must not stop the content from being written.
    fchmod(dst, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(dst, times);
  }
};

// One copy of a tree. The walk reads folders and creates the target
// folders on the calling thread, in listing order; the files go to a pool
// of workers, each opened relative to the descriptors the walk opened. The
// result is the error the walk met first in its order, as a copy of one
// file after the other would report it, whichever worker finished first.
class TreeCopy {
 public:
  explicit TreeCopy(std::optional<FileIdentity> dstRoot) : dstRoot_(dstRoot) {}

  // The entry's type with links followed (DT_UNKNOWN for special files);
  // nullopt when it cannot be examined, which is recorded as the error.
  std::optional<unsigned char> TypeOf(int srcDirFd, const char* srcName, unsigned char type);
  // Copies one entry of a type TypeOf gave (a file on the calling thread).
  void Entry(int srcDirFd, const char* srcName, unsigned char type, int dstDirFd,
             const char* dstName, int depth);
  void Folder(int srcDirFd, const char* srcName, int dstDirFd, const char* dstName, int depth);
  // Copies the matching entries of an open source folder; goes on after a
  // failure.
  void Children(const std::shared_ptr<FolderCopy>& folder, std::string_view pattern, bool all,
                int depth);
  std::vector<FileIdentity> ancestors;  // source folders on the current path

  // Waits for the files in flight, telling the watch how far they came;
  // the first error in walk order, or 0.
  int Finish() {
    if (watch_) {
      while (!pool_.WaitFor(watch_->Interval())) Tell(false);
      Tell(true);
    } else {
      pool_.Wait();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return firstError_;
  }
  // Copies one regular file and counts it for the watch.
  int CopyCounted(int srcDirFd, const char* srcName, int dstDirFd, const char* dstName) {
    uint64_t bytes = 0;
    const int err = CopyFileAt(srcDirFd, srcName, dstDirFd, dstName, false, &bytes);
    bytes_ += bytes;
    ++files_;
    return err;
  }
  // Tells the watch how far the copy has come, when its interval has
  // passed since it was told last (or `now`).
  void Tell(bool now) {
    if (!watch_) return;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastTold_ < watch_->Interval()) return;
    lastTold_ = time;
    watch_->Tell({files_.load(), bytes_.load()});
  }
  // Records an error met by the walk at this point of its order.
  void Fail(int err) { Record(nextStep_++, err); }

 private:
  void Record(uint64_t step, int err) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (step < firstStep_) {
      firstStep_ = step;
      firstError_ = err;
    }
  }

  std::optional<FileIdentity> dstRoot_;  // the folder the copy goes into
  const ShellCopyWatch* watch_ = ShellCopyWatch::Current();
  std::chrono::steady_clock::time_point lastTold_ = std::chrono::steady_clock::now();
  std::atomic<uint64_t> files_{0};
  std::atomic<uint64_t> bytes_{0};
  uint64_t nextStep_ = 0;                // walk order of errors and files
  std::mutex mutex_;
  uint64_t firstStep_ = UINT64_MAX;
  int firstError_ = 0;
  // Last member: its destructor waits for the workers before the rest goes.
  WorkerPool pool_{kCopyWorkers, kCopyQueue};
};

std::optional<unsigned char> TreeCopy::TypeOf(int srcDirFd, const char* srcName,
                                             unsigned char type) {
  if (type != DT_LNK && type != DT_UNKNOWN) return type;
  struct stat st;
  if (fstatat(srcDirFd, srcName, &st, 0) != 0) {
    Fail(LastError());
    return std::nullopt;
  }
  return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

void TreeCopy::Entry(int srcDirFd, const char* srcName, unsigned char type, int dstDirFd,
                     const char* dstName, int depth) {
  if (type == DT_DIR) return Folder(srcDirFd, srcName, dstDirFd, dstName, depth);
  // Devices, FIFOs and sockets are not copied: opening them could block.
  if (type != DT_REG) return Fail(EINVAL);
  const int err = CopyCounted(srcDirFd, srcName, dstDirFd, dstName);
  if (err) Fail(err);
}

void TreeCopy::Children(const std::shared_ptr<FolderCopy>& folder, std::string_view pattern,
                        bool all, int depth) {
  DIR* dir = folder->src.get();
  for (;;) {
    errno = 0;
    const dirent* d = readdir(dir);
    if (!d) {
      if (errno != 0) Fail(errno);
      return;
    }
    if (IsDotOrDotDot(d->d_name) || (!all && !MatchesPattern(pattern, d->d_name))) continue;
    const std::optional<unsigned char> type = TypeOf(dirfd(dir), d->d_name, d->d_type);
    if (!type) continue;
    if (*type == DT_REG) {
      // A file goes to a worker, which holds its folder open.
      pool_.Submit([this, folder, name = std::string(d->d_name), step = nextStep_++] {
        const int err =
            CopyCounted(dirfd(folder->src.get()), name.c_str(), folder->dst, name.c_str());
        if (err) Record(step, err);
      });
    } else {
      Entry(dirfd(dir), d->d_name, *type, folder->dst, d->d_name, depth + 1);
    }
    Tell(false);
  }
}

void TreeCopy::Folder(int srcDirFd, const char* srcName, int dstDirFd, const char* dstName,
                      int depth) {
  if (depth > kMaxDepth) return Fail(ELOOP);
  Fd src(openat(srcDirFd, srcName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  if (!src || fstat(src.get(), &st) != 0) return Fail(LastError());
  const FileIdentity id = IdentityOf(st);
  // The destination inside the source would be copied into itself forever;
  // a linked folder that leads back up would never end.
  if (dstRoot_ && *dstRoot_ == id) return Fail(EINVAL);
  if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) return Fail(ELOOP);

  if (mkdirat(dstDirFd, dstName, 0700) != 0 && errno != EEXIST) return Fail(LastError());
  // A link in the target is not followed: the copy stays inside the target.
  Fd dst(openat(dstDirFd, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dst) return Fail(LastError());
  if (!dstRoot_) {
    struct stat dstSt;
    if (fstat(dst.get(), &dstSt) != 0) return Fail(LastError());
    dstRoot_ = IdentityOf(dstSt);
  }

  auto folder = std::make_shared<FolderCopy>();
  folder->src = DirPtr(fdopendir(src.get()));
  if (!folder->src) return Fail(LastError());
  src.release();
  folder->dst = dst.get();
  folder->ownedDst = std::move(dst);
  folder->st = st;
  folder->keepsSourceStat = true;
  ancestors.push_back(id);
  Children(folder, {}, true, depth);
  ancestors.pop_back();
}

// Opens a new file under a temporary name in the folder of `dstName` (which
// may be a full path when `dirFd` is AT_FDCWD); `name` gets its name,
// relative to `dirFd` like `dstName`. A file left by a killed run bears a
// name that no source has, so the next synchronisation removes it as
// surplus.
int OpenTemporary(int dirFd, const char* dstName, std::string& name) {
  static std::atomic<unsigned> counter{0};
  const std::string_view dst(dstName);
  const size_t slash = dst.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "" : dst.substr(0, slash + 1));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + ".~tavelin-" + std::to_string(getpid()) + "-" + std::to_string(++counter) +
           ".tmp";
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Renames without replacing an existing entry; file systems without
// RENAME_NOREPLACE get a check first.
int RenameNoReplaceAt(int dirFd, const char* from, const char* to) {
  if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  struct stat st;
  if (fstatat(dirFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(dirFd, from, dirFd, to) == 0 ? 0 : LastError();
}

int CopyByReadWrite(int in, int out) {
  constexpr size_t kBufferSize = 256 * 1024;
  static thread_local std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    const ssize_t n = read(in, buffer.get(), kBufferSize);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (const int err = WriteAll(out, buffer.get(), static_cast<size_t>(n))) return err;
  }
}

// Copies the content in the kernel where the file systems allow it.
int CopyData(int in, int out, off_t size) {
  off_t done = 0;
  while (done < size) {
    const size_t chunk = static_cast<size_t>(std::min<off_t>(size - done, off_t{1} << 30));
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n == 0) break;  // the file shrank, or reports a size it does not have
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EBADF || errno == EPERM)
      break;
    return LastError();
  }
  if (size > 0 && done >= size) return 0;
  // What copy_file_range did not do is read and written, starting where it
  // stopped (it advanced both file offsets).
  return CopyByReadWrite(in, out);
}

// Writes the content, the permission bits (where the file system can hold
// them) and the last-write time of `in` (whose details are `st`) to `out`.
// The time must be kept: the cache compares it.
int WriteCopy(int in, int out, const struct stat& st) {
  if (const int err = CopyData(in, out, st.st_size)) return err;
  fchmod(out, st.st_mode & 0777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  return futimens(out, times) == 0 ? 0 : LastError();
}

// CopyUnnamed's answer when its way is not open here and it made nothing.
constexpr int kNotThisWay = -1;

// Copies the content and the bits and times of the open file `in` into a
// new file without a name in the folder of `dstName` (relative to `dirFd`
// like it), and links it under that name once complete: a copy cut short
// leaves nothing behind, and a new file costs one change of its folder
// instead of two (the creation and the rename of a temporary name). 0 on
// success; kNotThisWay when the file system makes no unnamed files, /proc
// is missing or the name was taken meanwhile (then nothing is left and
// `in` has to be read again from its start); otherwise the error of the
// copy.
int CopyUnnamed(int in, const struct stat& st, int dirFd, const char* dstName) {
  const std::string_view dst(dstName);
  const size_t slash = dst.rfind('/');
  const std::string folder(slash == std::string_view::npos ? "." : dst.substr(0, slash + 1));
  Fd out(openat(dirFd, folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!out) return kNotThisWay;
  if (const int err = WriteCopy(in, out.get(), st)) return err;
  const std::string self = "/proc/self/fd/" + std::to_string(out.get());
  if (linkat(AT_FDCWD, self.c_str(), dirFd, dstName, AT_SYMLINK_FOLLOW) != 0) return kNotThisWay;
  // Some file systems report write errors only at close; the name goes
  // again then.
  if (close(out.release()) != 0) {
    const int err = LastError();
    unlinkat(dirFd, dstName, 0);
    return err;
  }
  return 0;
}

}  // namespace

int RemoveEntry(int dirFd, const char* name, unsigned char type, int depth,
                RunningPrograms& running) {
  if (type != DT_DIR) {
    // A running program's file stays, as Windows keeps it: an update must
    // not pull the files out from under a program that runs from them.
    if ((type == DT_REG || type == DT_UNKNOWN) && running.Runs(dirFd, name)) return ETXTBSY;
    // unlinkat removes a file or a symbolic link itself, never its target.
    if (unlinkat(dirFd, name, 0) == 0) return 0;
    const int err = LastError();
    if (err != EISDIR && err != EPERM) return err;
    const int folderErr = RemoveFolder(dirFd, name, depth, running);
    return folderErr == ENOTDIR || folderErr == ELOOP ? err : folderErr;
  }
  return RemoveFolder(dirFd, name, depth, running);
}

int RemoveMatching(int dirFd, std::string_view pattern, RunningPrograms& running) {
  return RemoveChildren(dirFd, pattern, false, 0, running);
}

int CopyEntry(int srcDirFd, const char* srcName, int dstDirFd, const char* dstName) {
  TreeCopy copy(std::nullopt);
  if (const std::optional<unsigned char> type = copy.TypeOf(srcDirFd, srcName, DT_UNKNOWN))
    copy.Entry(srcDirFd, srcName, *type, dstDirFd, dstName, 0);
  return copy.Finish();
}

int CopyMatching(int srcDirFd, std::string_view pattern, int dstDirFd) {
  Fd src(srcDirFd);
  struct stat st;
  if (fstat(dstDirFd, &st) != 0) return LastError();
  TreeCopy copy(IdentityOf(st));
  if (fstat(src.get(), &st) != 0) return LastError();
  copy.ancestors.push_back(IdentityOf(st));
  auto folder = std::make_shared<FolderCopy>();
  folder->src = DirPtr(fdopendir(src.get()));
  if (!folder->src) return LastError();
  src.release();
  folder->dst = dstDirFd;
  copy.Children(folder, pattern, false, 0);
  folder.reset();
  return copy.Finish();
}

int CopyFileAt(int srcDirFd, const char* srcName, int dstDirFd, const char* dstName,
               bool failIfExists, uint64_t* bytes) {
  // O_NONBLOCK: a FIFO put in the place of a file must not hang the copy.
  Fd in(openat(srcDirFd, srcName, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (!in || fstat(in.get(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (bytes) *bytes = static_cast<uint64_t>(st.st_size);

  struct stat old;
  if (fstatat(dstDirFd, dstName, &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (failIfExists) return EEXIST;
    if (S_ISDIR(old.st_mode)) return EISDIR;
    if (IdentityOf(old) == IdentityOf(st)) return 0;  // copied onto itself: already done
  } else if (errno != ENOENT) {
    return LastError();
  } else {
    const int err = CopyUnnamed(in.get(), st, dstDirFd, dstName);
    if (err != kNotThisWay) return err;
    if (lseek(in.get(), 0, SEEK_SET) != 0) return LastError();
  }
  // The content goes to a new file that is renamed into place when it is
  // complete: a copy cut short (a full disk, a killed run) never leaves a
  // partial file under the real name, a running program keeps its old file
  // intact, and a symbolic link in the target is replaced instead of
  // written through.
  std::string temporary;
  Fd out(OpenTemporary(dstDirFd, dstName, temporary));
  if (!out) return LastError();

  int err = WriteCopy(in.get(), out.get(), st);
  // Some file systems report write errors only at close.
  if (close(out.release()) != 0 && !err) err = LastError();
  if (!err) {
    if (failIfExists)
      err = RenameNoReplaceAt(dstDirFd, temporary.c_str(), dstName);
    else if (renameat(dstDirFd, temporary.c_str(), dstDirFd, dstName) != 0)
      err = LastError();
  }
  if (err) unlinkat(dstDirFd, temporary.c_str(), 0);
  return err;
}

int MakeFolders(const std::string& host) {
  bool guarded = false;
  if (const int err = MakeGuardedFolders(host, guarded); guarded) return err;
  if (mkdir(host.c_str(), 0777) == 0) return 0;
  const int err = LastError();
  struct stat st;
  if (err == EEXIST) return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  std::string parent, base;
  if (err != ENOENT || !SplitHost(host, parent, base)) return err;
  if (const int parentErr = MakeFolders(parent)) return parentErr;
  if (mkdir(host.c_str(), 0777) == 0) return 0;
  if (errno == EEXIST && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return LastError();
}

std::vector<std::string> SearchPathFolders(const char* fallback) {
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : fallback;
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    folders.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? EIO : LastError();
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace platform::fsinternal

namespace platform {
namespace {
thread_local const ShellCopyWatch* currentWatch = nullptr;
}  // namespace

ShellCopyWatch::ShellCopyWatch(Report report, std::chrono::milliseconds interval)
    : report_(std::move(report)), interval_(interval), outer_(currentWatch) {
  currentWatch = this;
}

ShellCopyWatch::~ShellCopyWatch() { currentWatch = outer_; }

const ShellCopyWatch* ShellCopyWatch::Current() { return currentWatch; }

}  // namespace platform
