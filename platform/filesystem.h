// The file system as the system sees it: attributes, listings, folder
// creation, the shell's file operations and text appends, all on Windows
// paths. Behind an interface so that tests can make single operations fail
// (CI runs as root: permissions stop nothing there).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Windows file attribute bits as the listings and attribute tests report them.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;     // names starting with "."
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;    // every regular file
inline constexpr uint32_t kAttrReparsePoint = 0x400;  // a symbolic link

// Shell file-operation codes and flags (the values of the Windows shell).
inline constexpr unsigned kFoMove = 1;
inline constexpr unsigned kFoCopy = 2;
inline constexpr unsigned kFoDelete = 3;
inline constexpr unsigned kFoRename = 4;
inline constexpr unsigned kFofMultiDestFiles = 0x0001;
inline constexpr unsigned kFofSilent = 0x0004;
inline constexpr unsigned kFofNoConfirmation = 0x0010;
inline constexpr unsigned kFofNoConfirmMkdir = 0x0200;
inline constexpr unsigned kFofNoErrorUi = 0x0400;

/// One entry of a folder listing.
struct DirEntry {
  std::string name;          // the entry's own name, no folder
  bool isDirectory = false;  // after following a symbolic link
  bool isLink = false;       // the entry itself is a symbolic link
  uint64_t size = 0;         // 0 for folders
  int64_t lastWriteNs = 0;   // last-write time, nanoseconds since 1970 UTC
  uint32_t attributes = 0;   // kAttr* bits
  uint64_t fileId = 0;       // identity of what the entry leads to (device
                             // and inode), to detect folder cycles
};

/// What a listing fills in: kDetails stats every entry (size, time, id);
/// kNamesOnly may leave size, time and id at 0 and costs one system call per
/// folder instead of one per entry (isDirectory and isLink are still right).
enum class ListDetail { kDetails, kNamesOnly };

/// A file kept open for appending; closed on destruction.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  /// Appends bytes at the end of the file (wherever others appended in
  /// between). Returns false when nothing could be written.
  virtual bool Append(const std::string& bytes) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Attributes (kAttr* bits) of a path, following a final symbolic link
  /// but adding kAttrReparsePoint when it is one; nullopt when the path does
  /// not exist, is a symbolic link that leads nowhere, or does not map.
  /// (Listings and FindFirst still report such a link, as a file.)
  virtual std::optional<uint32_t> Attributes(const std::string& path);

  /// Creates one folder level. Returns false when it could not be created
  /// (also when it exists already).
  virtual bool MakeFolder(const std::string& path);

  /// Lists the entries of `folder` whose names match `pattern` ("*" and "?"
  /// wildcards; "*.*" matches every name), in the host's listing order,
  /// without "." and "..". Returns false when the folder cannot be listed
  /// (then `out` is empty).
  virtual bool List(const std::string& folder, const std::string& pattern,
                    std::vector<DirEntry>& out,
                    ListDetail detail = ListDetail::kDetails);

  /// The first entry matching a path whose last part may hold wildcards
  /// (FindFirstFile): a single-name lookup when it holds none. nullopt when
  /// nothing matches.
  virtual std::optional<DirEntry> FindFirst(const std::string& pathOrPattern);

  /// A shell file operation (operation code, kFof* flags, one source that may
  /// end in a wildcard name such as "*.*", one target or empty). Returns 0 on
  /// success, otherwise a non-zero error code. May throw only where a test
  /// double wants the shell call itself to raise.
  virtual int ShellFileOperation(unsigned operation, unsigned flags,
                                 const std::string& source,
                                 const std::string& target);

  /// Deletes one file (never a folder; a symbolic link itself, not its
  /// target). Returns false on failure.
  virtual bool DeleteFile(const std::string& path);

  /// Copies one file, keeping last-write time and permission bits. With
  /// failIfExists an existing target makes it fail. Returns false on failure.
  virtual bool CopyFile(const std::string& source, const std::string& target,
                        bool failIfExists);

  /// Appends bytes to a file, creating it when missing. Returns false when
  /// nothing could be written.
  virtual bool AppendToFile(const std::string& path, const std::string& bytes);

  /// Opens a file for appending as AppendToFile does (created when missing,
  /// never a folder, a FIFO or, in the cache folder, a link), to append to
  /// it many times without opening it each time. nullptr when it cannot be
  /// opened.
  virtual std::unique_ptr<AppendFile> OpenForAppend(const std::string& path);
};

/// Whether the folder `path` (Windows form) lies on a network file system
/// (NFS, SMB, and the like) or one served by a program through FUSE, as
/// shares are often mounted: there every request waits for its round trip,
/// and many requests in flight hide that wait. False for local file
/// systems, and when the path does not map or cannot be examined.
bool IsOnNetwork(const std::string& path);

/// Files and bytes of a shell copy whose copying has ended.
struct CopyTally {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

/// While it lives, each shell copy that its thread starts reports how far
/// it has come: `report` runs on that thread, with the regular files whose
/// copy ended (successfully or not) and their bytes, counted from the
/// start of that copy, about every `interval` while the copy runs and once
/// more when it ends. The report may process window messages; it must not
/// start a shell operation itself. Watches nest: the newest one reports.
class ShellCopyWatch {
 public:
  using Report = std::function<void(const CopyTally&)>;
  ShellCopyWatch(Report report, std::chrono::milliseconds interval);
  ~ShellCopyWatch();
  ShellCopyWatch(const ShellCopyWatch&) = delete;
  ShellCopyWatch& operator=(const ShellCopyWatch&) = delete;

  /// The watch of the calling thread; nullptr when none lives.
  static const ShellCopyWatch* Current();
  void Tell(const CopyTally& tally) const { report_(tally); }
  std::chrono::milliseconds Interval() const { return interval_; }

 private:
  Report report_;
  std::chrono::milliseconds interval_;
  const ShellCopyWatch* outer_;
};

/// The file system in effect: the Linux one unless a test installed another.
FileSystem& Fs();

/// Installs a file system for tests (nullptr restores the Linux one).
/// Returns the one that was in effect.
FileSystem* SetFileSystem(FileSystem* fs);

/// Checks the folder that update runs empty and fill (the cache folder). It
/// may serve only when it is a real folder, not a symbolic link, owned by
/// this user and not writable by group or others, in a folder that others
/// may not write to unless it has the sticky bit; with `restrict` (a folder
/// the caller has just made) its mode becomes 0700 first. A folder that
/// passes is held open, and from then on every operation below its path
/// goes through that descriptor, a program started from it included, so
/// that swapping the folder for a link afterwards redirects nothing.
/// Returns why the folder was refused, naming the host path at fault; the
/// empty text when it may serve or when nothing is there.
std::string GuardCacheFolder(const std::string& folder, bool restrict);

/// Holds the folder that a command-line synchronisation fills (its target)
/// open and routes every operation below its path through that descriptor,
/// as GuardCacheFolder does, but whoever owns the folder and whatever its
/// mode: an administrator may fill the folder of another user. Folders
/// below it are walked to without following symbolic links, so that a link
/// that appears in the target during the run is an entry of the target,
/// never a way out of it. The folder's own path is opened as given up to
/// its last name, which must not be a symbolic link itself. Returns why the
/// folder cannot be held (a symbolic link, no folder, missing, not
/// readable), naming its host path; the empty text when it is held.
std::string GuardTargetFolder(const std::string& folder);

/// Reads at most `maxBytes` from the start of a file; nullopt when it cannot
/// be opened or read (a folder, a missing file).
std::optional<std::string> ReadFileHead(const std::string& path, size_t maxBytes);

/// The start of a file with what the file was when it was opened.
struct FileHead {
  std::string text;
  uint64_t size = 0;         // the file's size when opened
  int64_t lastWriteNs = 0;   // its last-write time then, as DirEntry gives it
  uint64_t fileId = 0;       // its identity, as DirEntry gives it
};

/// As ReadFileHead, with the size, last-write time and identity of the
/// file, taken from the open file before it is read: a text read while the
/// file changed carries an older stamp than the file has afterwards.
std::optional<FileHead> ReadStampedFileHead(const std::string& path, size_t maxBytes);

/// Reads a whole regular file of at most `maxBytes`; nullopt when it cannot
/// be opened or read (a folder, a missing file) or when it is larger than
/// `maxBytes` (judged by its size before reading and by what it yields).
std::optional<std::string> ReadWholeFile(const std::string& path, size_t maxBytes);

/// Local 32-bit DOS date-time (year-1980, month, day, hour, minute,
/// seconds/2) of a time in nanoseconds since 1970 UTC, shifted by the
/// current offset of local time (whatever the offset at that date was); 0
/// for times outside 1980 to 2107.
uint32_t ToLocalDosDateTime(int64_t unixNs);

}  // namespace platform
