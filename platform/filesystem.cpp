// The Linux file system: attributes, listings and the shell's file
// operations on host paths reached through the drive map. Tree walks work
// relative to open folder descriptors (openat, fstatat, unlinkat), so that
// deep trees are not limited by PATH_MAX and a symbolic link met during a
// delete is removed, never descended.
#include "platform/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "platform/fsinternal.h"
#include "platform/pathmap.h"
#include "platform/workers.h"

namespace platform {
namespace {

using fsinternal::CloseWhenRead;
using fsinternal::Fd;
using fsinternal::SplitHost;

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// A Windows path split into its folder (with trailing backslash) and last
// part, after resolving it against the current folder.
struct WindowsParts {
  std::string full;
  std::string folder;
  std::string name;
};

std::optional<WindowsParts> SplitWindows(const std::string& path) {
  WindowsParts parts;
  parts.full = GetFullPath(path);
  const size_t slash = parts.full.rfind('\\');
  if (slash == std::string::npos) return std::nullopt;
  parts.folder = parts.full.substr(0, slash + 1);
  parts.name = parts.full.substr(slash + 1);
  return parts;
}

// Below the guarded cache folder, folders are reached from its held
// descriptor without following links; see GuardCacheFolder.
int OpenFolder(const std::string& host) { return fsinternal::OpenHostFolder(host); }

// The errno of a failed call, never 0, so that a failure cannot pass for
// success.
int LastError() { return errno != 0 ? errno : EIO; }

// --- Shell file operations -----------------------------------------------

// Delete of one Windows path, or of every entry matching its wildcard name.
int DeleteOperation(const WindowsParts& src) {
  if (HasWildcard(src.name)) {
    const std::optional<std::string> folder = ToHostPath(src.folder);
    if (!folder) return ENOENT;
    Fd fd(OpenFolder(*folder));
    if (!fd) return LastError();
    fsinternal::RunningPrograms running;
    return fsinternal::RemoveMatching(fd.release(), src.name, running);
  }
  // A drive root is never deleted, whatever the map puts behind it.
  if (src.name.empty() && src.folder.size() <= 3) return EACCES;
  const std::optional<std::string> host = ToHostPath(src.full);
  std::string parent, base;
  if (!host || !SplitHost(*host, parent, base)) return host ? EACCES : ENOENT;
  Fd parentFd(OpenFolder(parent));
  if (!parentFd) return LastError();
  fsinternal::RunningPrograms running;
  return fsinternal::RemoveEntry(parentFd.get(), base.c_str(), DT_UNKNOWN, 0, running);
}

// Where a single source goes: into the target folder when the target is an
// existing folder and the request does not name one destination per
// source, else to the target path itself.
std::string DestinationFor(unsigned flags, const std::string& hostTarget, const std::string& name) {
  struct stat st;
  if (!(flags & kFofMultiDestFiles) && stat(hostTarget.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return hostTarget + (hostTarget.back() == '/' ? "" : "/") + name;
  return hostTarget;
}

// The end of a copy of one file: the watch of this thread, if any, hears
// of it; `err` is passed on.
int TellWatch(int err, uint64_t bytes) {
  if (const ShellCopyWatch* watch = ShellCopyWatch::Current()) watch->Tell({1, bytes});
  return err;
}

int CopyOperation(unsigned flags, const WindowsParts& src, const std::string& target) {
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (!hostTarget) return ENOENT;

  if (HasWildcard(src.name)) {
    const std::optional<std::string> folder = ToHostPath(src.folder);
    if (!folder) return ENOENT;
    Fd srcFd(OpenFolder(*folder));
    if (!srcFd) return LastError();
    // Missing target folders are created, as the requests always allow.
    if (const int err = fsinternal::MakeFolders(*hostTarget)) return err;
    Fd dstFd(OpenFolder(*hostTarget));
    if (!dstFd) return LastError();
    return fsinternal::CopyMatching(srcFd.release(), src.name, dstFd.get());
  }

  const std::optional<std::string> host = ToHostPath(src.full);
  std::string srcParent, srcBase, dstParent, dstBase;
  if (!host || !SplitHost(*host, srcParent, srcBase)) return ENOENT;
  if (!SplitHost(DestinationFor(flags, *hostTarget, srcBase), dstParent, dstBase)) return EINVAL;
  // The common cases, a new file and one that replaces a file, are copied
  // by full paths, without opening either folder: over a share every
  // opened folder costs round trips. A missing target folder is made
  // first. Inside the guarded cache folder the target is reached through
  // its descriptor.
  if (!fsinternal::IsGuarded(dstParent)) {
    const std::string dstHost = dstParent + (dstParent == "/" ? "" : "/") + dstBase;
    uint64_t bytes = 0;
    int err =
        fsinternal::CopyFileAt(AT_FDCWD, host->c_str(), AT_FDCWD, dstHost.c_str(), false, &bytes);
    if (err == ENOENT && access(host->c_str(), F_OK) == 0) {
      if (const int made = fsinternal::MakeFolders(dstParent)) return made;
      err = fsinternal::CopyFileAt(AT_FDCWD, host->c_str(), AT_FDCWD, dstHost.c_str(), false,
                                   &bytes);
    }
    // A folder as source or target and a path too long to be given whole
    // take the way through the folders' descriptors.
    if (err != EISDIR && err != ENAMETOOLONG) return TellWatch(err, bytes);
  } else {
    // Into an existing folder of the guarded cache folder only the target's
    // folder is opened, once for the files that follow into it; the source
    // is opened by its full path, without its folder (over a share an
    // opened folder costs round trips).
    Fd owned;
    if (int dstParentFd = fsinternal::BorrowHostFolder(dstParent, owned); dstParentFd >= 0) {
      uint64_t bytes = 0;
      int err = fsinternal::CopyFileAt(AT_FDCWD, host->c_str(), dstParentFd, dstBase.c_str(), false,
                                       &bytes);
      // Another program may have deleted the folder kept open and made a
      // new one under its name: nothing can be made in the deleted one.
      if (err == ENOENT &&
          (dstParentFd = fsinternal::BorrowHostFolder(dstParent, owned, true)) >= 0)
        err = fsinternal::CopyFileAt(AT_FDCWD, host->c_str(), dstParentFd, dstBase.c_str(), false,
                                     &bytes);
      if (err != EISDIR && err != ENAMETOOLONG) return TellWatch(err, bytes);
    }
  }
  Fd srcParentFd(OpenFolder(srcParent));
  if (!srcParentFd) return LastError();
  if (const int made = fsinternal::MakeFolders(dstParent)) return made;
  Fd dstParentFd(OpenFolder(dstParent));
  if (!dstParentFd) return LastError();
  return fsinternal::CopyEntry(srcParentFd.get(), srcBase.c_str(), dstParentFd.get(),
                               dstBase.c_str());
}

// Renames without replacing an existing target (a rename on Windows never
// replaces). File systems without RENAME_NOREPLACE get a check first.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return LastError();
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
}

int RenameOperation(const WindowsParts& src, const std::string& target) {
  if (HasWildcard(src.name) || src.name.empty()) return EINVAL;
  const std::optional<std::string> from = ToHostPath(src.full);
  const std::optional<std::string> to = ToHostPath(target);
  if (!from || !to) return ENOENT;
  return RenameNoReplace(*from, *to);
}

// Moves one entry; across file systems it is copied and then deleted.
int MoveOne(int srcDirFd, const char* srcName, const std::string& dstHost) {
  std::string dstParent, dstBase;
  if (!SplitHost(dstHost, dstParent, dstBase)) return EINVAL;
  if (const int err = fsinternal::MakeFolders(dstParent)) return err;
  Fd dstDirFd(OpenFolder(dstParent));
  if (!dstDirFd) return LastError();
  if (renameat(srcDirFd, srcName, dstDirFd.get(), dstBase.c_str()) == 0) return 0;
  if (errno != EXDEV) return LastError();
  if (const int err = fsinternal::CopyEntry(srcDirFd, srcName, dstDirFd.get(), dstBase.c_str()))
    return err;
  fsinternal::RunningPrograms running;
  return fsinternal::RemoveEntry(srcDirFd, srcName, DT_UNKNOWN, 0, running);
}

int MoveOperation(unsigned flags, const WindowsParts& src, const std::string& target) {
  const std::optional<std::string> hostTarget = ToHostPath(target);
  if (!hostTarget) return ENOENT;
  if (HasWildcard(src.name)) {
    const std::optional<std::string> folder = ToHostPath(src.folder);
    if (!folder) return ENOENT;
    Fd srcFd(OpenFolder(*folder));
    if (!srcFd) return LastError();
    std::vector<std::string> names;
    if (!fsinternal::MatchingNames(srcFd.get(), src.name, names)) return LastError();
    int first = 0;
    for (const std::string& name : names) {
      const int err = MoveOne(srcFd.get(), name.c_str(), *hostTarget + "/" + name);
      if (err && !first) first = err;
    }
    return first;
  }
  const std::optional<std::string> host = ToHostPath(src.full);
  std::string srcParent, srcBase;
  if (!host || !SplitHost(*host, srcParent, srcBase)) return ENOENT;
  Fd srcParentFd(OpenFolder(srcParent));
  if (!srcParentFd) return LastError();
  return MoveOne(srcParentFd.get(), srcBase.c_str(), DestinationFor(flags, *hostTarget, srcBase));
}

// Windows-style error numbers for errno values; the shell reports these as
// its results. Every failure maps to a non-zero number.
int ErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;           // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;          // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE: return 4;           // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR: return 5;           // ERROR_ACCESS_DENIED
    case ENOMEM: return 8;           // ERROR_NOT_ENOUGH_MEMORY
    case EXDEV: return 17;           // ERROR_NOT_SAME_DEVICE
    case EROFS: return 19;           // ERROR_WRITE_PROTECT
    case ETXTBSY:
    case EBUSY: return 32;           // ERROR_SHARING_VIOLATION
    case EINVAL: return 87;          // ERROR_INVALID_PARAMETER
    case ENOSPC:
    case EDQUOT: return 112;         // ERROR_DISK_FULL
    case ENOTEMPTY: return 145;      // ERROR_DIR_NOT_EMPTY
    case EEXIST: return 183;         // ERROR_ALREADY_EXISTS
    case ENAMETOOLONG: return 206;   // ERROR_FILENAME_EXCED_RANGE
    case ELOOP: return 1921;         // ERROR_CANT_RESOLVE_FILENAME
    default: return 31;              // ERROR_GEN_FAILURE
  }
}

}  // namespace

std::optional<uint32_t> FileSystem::Attributes(const std::string& path) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) return std::nullopt;
  std::string parent, base;
  SplitHost(*host, parent, base);
  const std::optional<DirEntry> entry = fsinternal::StatEntry(AT_FDCWD, host->c_str(), base);
  if (!entry) return std::nullopt;
  // A link that leads nowhere is no file: existence tests follow links.
  struct stat st;
  if (entry->isLink && stat(host->c_str(), &st) != 0) return std::nullopt;
  return entry->attributes;
}

bool FileSystem::MakeFolder(const std::string& path) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) return false;
  std::string parent, base;
  if (SplitHost(*host, parent, base) && fsinternal::IsGuarded(parent)) {
    Fd parentFd(OpenFolder(parent));
    return parentFd && mkdirat(parentFd.get(), base.c_str(), 0777) == 0;
  }
  return mkdir(host->c_str(), 0777) == 0;
}

bool FileSystem::List(const std::string& folder, const std::string& pattern,
                      std::vector<DirEntry>& out, ListDetail detail) {
  out.clear();
  const std::optional<std::string> host = ToHostPath(folder);
  if (!host) return false;
  Fd fd(OpenFolder(*host));
  if (!fd) return false;
  const bool ok = fsinternal::ForEachListed(fd.release(), pattern, detail, [&](DirEntry&& entry) {
    out.push_back(std::move(entry));
    return true;
  });
  if (!ok) out.clear();
  return ok;
}

std::optional<DirEntry> FileSystem::FindFirst(const std::string& pathOrPattern) {
  const std::optional<WindowsParts> parts = SplitWindows(pathOrPattern);
  if (!parts || parts->name.empty()) return std::nullopt;
  if (!HasWildcard(parts->name)) {
    const std::optional<std::string> host = ToHostPath(parts->full);
    if (!host) return std::nullopt;
    return fsinternal::StatEntry(AT_FDCWD, host->c_str(), parts->name);
  }
  const std::optional<std::string> folder = ToHostPath(parts->folder);
  if (!folder) return std::nullopt;
  Fd fd(OpenFolder(*folder));
  if (!fd) return std::nullopt;
  std::optional<DirEntry> found;
  fsinternal::ForEachListed(fd.release(), parts->name, ListDetail::kDetails, [&](DirEntry&& entry) {
    found = std::move(entry);
    return false;
  });
  return found;
}

int FileSystem::ShellFileOperation(unsigned operation, unsigned flags, const std::string& source,
                                   const std::string& target) {
  if (source.empty()) return ErrorFromErrno(EINVAL);
  const std::optional<WindowsParts> src = SplitWindows(source);
  if (!src) return ErrorFromErrno(ENOENT);
  int err = EINVAL;
  // Folders kept open for copies may be deleted, moved or renamed by every
  // operation but a copy, and are walked to again afterwards.
  const bool changesFolders = operation != kFoCopy;
  if (changesFolders) fsinternal::ForgetWalkedFolders();
  switch (operation) {
    case kFoDelete: err = DeleteOperation(*src); break;
    case kFoCopy: err = target.empty() ? EINVAL : CopyOperation(flags, *src, target); break;
    case kFoRename: err = target.empty() ? EINVAL : RenameOperation(*src, target); break;
    case kFoMove: err = target.empty() ? EINVAL : MoveOperation(flags, *src, target); break;
  }
  if (changesFolders) fsinternal::ForgetWalkedFolders();
  return ErrorFromErrno(err);
}

bool FileSystem::DeleteFile(const std::string& path) {
  const std::optional<std::string> host = ToHostPath(path);
  std::string parent, base;
  if (!host || !SplitHost(*host, parent, base)) return false;
  Fd parentFd(OpenFolder(parent));
  if (!parentFd) return false;
  // A running program's file stays, as in a tree delete.
  fsinternal::RunningPrograms running;
  if (running.Runs(parentFd.get(), base.c_str())) return false;
  return unlinkat(parentFd.get(), base.c_str(), 0) == 0;
}

bool FileSystem::CopyFile(const std::string& source, const std::string& target,
                          bool failIfExists) {
  const std::optional<std::string> from = ToHostPath(source);
  const std::optional<std::string> to = ToHostPath(target);
  std::string srcParent, srcBase, dstParent, dstBase;
  if (!from || !to || !SplitHost(*from, srcParent, srcBase) || !SplitHost(*to, dstParent, dstBase))
    return false;
  Fd srcFd(OpenFolder(srcParent));
  Fd dstFd(OpenFolder(dstParent));
  if (!srcFd || !dstFd) return false;
  return fsinternal::CopyFileAt(srcFd.get(), srcBase.c_str(), dstFd.get(), dstBase.c_str(),
                                failIfExists) == 0;
}

namespace {

// Opens a regular file for appending (see AppendToFile); an empty Fd when
// it cannot be.
Fd OpenAppendFd(const std::string& path) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) return Fd();
  // O_NONBLOCK keeps a FIFO without reader from blocking the launcher.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  std::string parent, base;
  Fd fd;
  if (SplitHost(*host, parent, base) && fsinternal::IsGuarded(parent)) {
    // The cache's marker and protocol files are reached through the guarded
    // folder and are never written through a link.
    Fd parentFd(OpenFolder(parent));
    if (parentFd) fd = Fd(openat(parentFd.get(), base.c_str(), kFlags | O_NOFOLLOW, 0666));
  } else {
    fd = Fd(open(host->c_str(), kFlags, 0666));
  }
  struct stat st;
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

class LinuxAppendFile : public AppendFile {
 public:
  explicit LinuxAppendFile(Fd fd) : fd_(std::move(fd)) {}
  bool Append(const std::string& bytes) override {
    return fsinternal::WriteAll(fd_.get(), bytes.data(), bytes.size()) == 0;
  }

 private:
  Fd fd_;
};

}  // namespace

bool FileSystem::AppendToFile(const std::string& path, const std::string& bytes) {
  const Fd fd = OpenAppendFd(path);
  return fd && fsinternal::WriteAll(fd.get(), bytes.data(), bytes.size()) == 0;
}

std::unique_ptr<AppendFile> FileSystem::OpenForAppend(const std::string& path) {
  Fd fd = OpenAppendFd(path);
  if (!fd) return nullptr;
  return std::make_unique<LinuxAppendFile>(std::move(fd));
}

namespace {

FileSystem& LinuxFileSystem() {
  static FileSystem linuxFs;
  return linuxFs;
}

FileSystem*& InstalledFileSystem() {
  static FileSystem* installed = nullptr;
  return installed;
}

}  // namespace

FileSystem& Fs() {
  FileSystem* installed = InstalledFileSystem();
  return installed ? *installed : LinuxFileSystem();
}

FileSystem* SetFileSystem(FileSystem* fs) {
  FileSystem* previous = &Fs();
  InstalledFileSystem() = fs;
  return previous;
}

namespace fsinternal {

void CloseWithoutWaiting(int fd) noexcept {
  if (fd < 0) return;
  // Never destroyed: its thread may still wait for work when the program
  // ends. Without a thread the pool closes on the calling thread.
  static WorkerPool* const closer = new (std::nothrow) WorkerPool(1, 1024);
  if (closer) {
    try {
      closer->Submit([fd] { close(fd); });
      return;
    } catch (...) {
      // No memory for the work: closed here instead.
    }
  }
  close(fd);
}

}  // namespace fsinternal

namespace {

// Opens a regular file for reading; fills `st` with its attributes. An
// empty Fd when the path has no host form or is no regular file.
Fd OpenRegularFile(const std::string& path, struct stat& st) {
  const std::optional<std::string> host = ToHostPath(path);
  if (!host) return Fd();
  Fd fd(open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

// Reads until the end of the file or `limit` bytes, into a buffer of
// `initial` bytes at first: the size found before only sizes the buffer,
// since the file may change while it is read. std::nullopt on a read error.
std::optional<std::string> ReadUpTo(int fd, size_t initial, size_t limit) {
  std::string data(std::min(initial, limit), '\0');
  size_t filled = 0;
  while (filled < limit) {
    if (filled == data.size()) data.resize(std::min<size_t>(limit, data.size() * 2 + 4096));
    const ssize_t n = read(fd, data.data() + filled, data.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  data.resize(filled);
  return data;
}

}  // namespace

std::optional<FileHead> ReadStampedFileHead(const std::string& path, size_t maxBytes) {
  struct stat st;
  Fd fd = OpenRegularFile(path, st);
  if (!fd) return std::nullopt;
  const CloseWhenRead closing(fd);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  std::optional<std::string> text =
      ReadUpTo(fd.get(), static_cast<size_t>(std::min<uint64_t>(maxBytes, size)), maxBytes);
  if (!text) return std::nullopt;
  return FileHead{std::move(*text), size, fsinternal::ToNanoseconds(st.st_mtim),
                  fsinternal::FileIdOf(st)};
}

std::optional<std::string> ReadFileHead(const std::string& path, size_t maxBytes) {
  std::optional<FileHead> head = ReadStampedFileHead(path, maxBytes);
  if (!head) return std::nullopt;
  return std::move(head->text);
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
  struct stat st;
  Fd fd = OpenRegularFile(path, st);
  if (!fd) return std::nullopt;
  const CloseWhenRead closing(fd);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > maxBytes) return std::nullopt;
  // One byte more than allowed tells a file that grew past the cap while it
  // was read from one that fits exactly.
  std::optional<std::string> data = ReadUpTo(fd.get(), static_cast<size_t>(size) + 1, maxBytes + 1);
  if (!data || data->size() > maxBytes) return std::nullopt;
  return data;
}

uint32_t ToLocalDosDateTime(int64_t unixNs) {
  // localtime_r need not read TZ; read it once for the process.
  static const bool tzReady = (tzset(), true);
  (void)tzReady;
  int64_t seconds = unixNs / 1000000000;
  if (unixNs % 1000000000 < 0) --seconds;
  // Every stamp is shifted by the offset local time has now, not the one it
  // had at the stamp's date: two stamps then differ exactly as their UTC
  // times do, also across a clock change (01:30 and 00:30 UTC on the night
  // summer time ends would otherwise both read 02:30).
  const time_t now = time(nullptr);
  struct tm nowTm;
  if (!localtime_r(&now, &nowTm)) return 0;
  const time_t t = static_cast<time_t>(seconds + nowTm.tm_gmtoff);
  struct tm tm;
  if (!gmtime_r(&t, &tm)) return 0;
  const int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return 0;
  return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(tm.tm_mon + 1) << 21 |
         static_cast<uint32_t>(tm.tm_mday) << 16 | static_cast<uint32_t>(tm.tm_hour) << 11 |
         static_cast<uint32_t>(tm.tm_min) << 5 | static_cast<uint32_t>(tm.tm_sec / 2);
}

bool IsOnNetwork(const std::string& path) {
  const std::optional<std::string> host = ToHostPath(path);
  struct statfs st;
  if (!host || statfs(host->c_str(), &st) != 0) return false;
  // The file system magic numbers of Linux (linux/magic.h and the file
  // systems' own sources).
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB (the old client)
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2/3
    case 0x65735546:  // FUSE
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01021997:  // 9P
    case 0x73757245:  // Coda
    case 0x564C:      // NCP
      return true;
    default:
      return false;
  }
}

}  // namespace platform
