// The slow share on the FUSE low-level interface. Nodes are paths relative to
// the shown folder, numbered in the order they are first seen and never
// forgotten (a benchmark tree has a few thousand of them), so that a node
// number stays valid whatever the kernel does with its lookup counts.
#define FUSE_USE_VERSION 312

#include "bench/share/SlowShare.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/share/LinkClock.h"

namespace slowshare {
namespace {

// How long the kernel keeps names and attributes, in seconds.
constexpr double kKeepSeconds = 1.0;

class Nodes {
 public:
  Nodes() { Intern("."); }

  /// The node number of `path` ("." for the shown folder, which is
  /// FUSE_ROOT_ID), given a new one when it is first seen.
  fuse_ino_t Intern(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto [it, added] = numbers_.try_emplace(path, paths_.size() + 1);
    if (added) paths_.push_back(path);
    return it->second;
  }

  /// The path of a node number; nothing for a number never given.
  std::optional<std::string> PathOf(fuse_ino_t node) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (node == 0 || node > paths_.size()) return std::nullopt;
    return paths_[node - 1];
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::unordered_map<std::string, fuse_ino_t> numbers_;
};

struct Share {
  int root = -1;
  unsigned threads = 1;
  LinkClock link;
  Nodes nodes;
  RequestCounts* counts = nullptr;
};

// A folder's entries with their attributes, read when it is opened.
struct Listing {
  struct Entry {
    std::string name;
    struct stat attributes;
  };
  std::vector<Entry> entries;
};

Share& ShareOf(fuse_req_t request) { return *static_cast<Share*>(fuse_req_userdata(request)); }

std::string Join(const std::string& folder, const char* name) {
  return folder == "." ? std::string(name) : folder + "/" + name;
}

void SleepUntil(Clock::time_point moment) {
  // The steady clock is CLOCK_MONOTONIC.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch());
  timespec until{static_cast<time_t>(ns.count() / 1000000000),
                 static_cast<long>(ns.count() % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// One request: it arrives when made and is answered after the round trip,
// plus the link's time for the bytes it brings back.
class Request {
 public:
  Request(fuse_req_t request, RequestKind kind)
      : request_(request), share_(ShareOf(request)), arrival_(Clock::now()) {
    ++share_.counts->served[kind];
  }
  Share& share() { return share_; }
  void Wait(std::size_t bytes = 0) { SleepUntil(share_.link.AnswerAt(arrival_, bytes)); }
  // Answers with `error`, 0 for success, once the round trip is over.
  void Reply(int error) {
    Wait();
    fuse_reply_err(request_, error);
  }

 private:
  fuse_req_t request_;
  Share& share_;
  Clock::time_point arrival_;
};

// The attributes of `path` as the share shows them, numbered as its node.
std::optional<struct stat> Attributes(Share& share, const std::string& path, fuse_ino_t* node) {
  struct stat attributes;
  if (fstatat(share.root, path.c_str(), &attributes, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  *node = share.nodes.Intern(path);
  attributes.st_ino = *node;
  return attributes;
}

fuse_entry_param EntryOf(fuse_ino_t node, const struct stat& attributes) {
  fuse_entry_param entry{};
  entry.ino = node;
  entry.attr = attributes;
  entry.attr_timeout = kKeepSeconds;
  entry.entry_timeout = kKeepSeconds;
  return entry;
}

void Init(void* userdata, fuse_conn_info* connection) {
  const Share& share = *static_cast<Share*>(userdata);
  // Listings always carry the attributes of their entries, as a share's
  // listing does; the kernel then needs no lookup per entry.
  if (connection->capable & FUSE_CAP_READDIRPLUS) connection->want |= FUSE_CAP_READDIRPLUS;
  connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  // Read-ahead goes out as background requests, which the kernel limits to
  // this number in flight.
  connection->max_background = share.threads;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Request request(req, kLookup);
  const std::optional<std::string> folder = request.share().nodes.PathOf(parent);
  if (!folder) return request.Reply(ENOENT);
  fuse_ino_t node = 0;
  const std::optional<struct stat> attributes = Attributes(request.share(), Join(*folder, name), &node);
  if (!attributes) return request.Reply(errno);
  const fuse_entry_param entry = EntryOf(node, *attributes);
  request.Wait();
  fuse_reply_entry(req, &entry);
}

void Forget(fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); }

void ForgetMany(fuse_req_t req, size_t, fuse_forget_data*) { fuse_reply_none(req); }

void GetAttributes(fuse_req_t req, fuse_ino_t node, fuse_file_info*) {
  Request request(req, kGetAttributes);
  const std::optional<std::string> path = request.share().nodes.PathOf(node);
  if (!path) return request.Reply(ENOENT);
  fuse_ino_t same = 0;
  const std::optional<struct stat> attributes = Attributes(request.share(), *path, &same);
  if (!attributes) return request.Reply(errno);
  request.Wait();
  fuse_reply_attr(req, &*attributes, kKeepSeconds);
}

void ReadLink(fuse_req_t req, fuse_ino_t node) {
  Request request(req, kReadLink);
  const std::optional<std::string> path = request.share().nodes.PathOf(node);
  if (!path) return request.Reply(ENOENT);
  char target[PATH_MAX + 1];
  const ssize_t length = readlinkat(request.share().root, path->c_str(), target, PATH_MAX);
  if (length < 0) return request.Reply(errno);
  target[length] = '\0';
  request.Wait();
  fuse_reply_readlink(req, target);
}

void OpenFolder(fuse_req_t req, fuse_ino_t node, fuse_file_info* file) {
  Request request(req, kOpenFolder);
  Share& share = request.share();
  const std::optional<std::string> path = share.nodes.PathOf(node);
  if (!path) return request.Reply(ENOENT);
  const int fd = openat(share.root, path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return request.Reply(errno);
  DIR* folder = fdopendir(fd);
  if (!folder) {
    const int error = errno;
    close(fd);
    return request.Reply(error);
  }
  auto* listing = new Listing;
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat attributes;
    // An entry that vanished since it was listed is left out.
    if (fstatat(fd, entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) continue;
    attributes.st_ino = share.nodes.Intern(Join(*path, entry->d_name));
    listing->entries.push_back({entry->d_name, attributes});
  }
  closedir(folder);
  file->fh = reinterpret_cast<uint64_t>(listing);
  request.Wait();
  if (fuse_reply_open(req, file) != 0) delete listing;
}

// Both kinds of listing requests: from entry `offset` on, as many entries as
// fit into `size` bytes; each entry's offset is the number of the next one.
void ReadFolder(fuse_req_t req, size_t size, off_t offset, fuse_file_info* file, bool plus) {
  Request request(req, kReadFolder);
  const Listing& listing = *reinterpret_cast<const Listing*>(file->fh);
  std::vector<char> buffer(size);
  size_t used = 0;
  for (size_t i = static_cast<size_t>(offset); i < listing.entries.size(); ++i) {
    const Listing::Entry& entry = listing.entries[i];
    const off_t next = static_cast<off_t>(i + 1);
    size_t needed;
    if (plus) {
      const fuse_entry_param param = EntryOf(entry.attributes.st_ino, entry.attributes);
      needed = fuse_add_direntry_plus(req, buffer.data() + used, size - used, entry.name.c_str(),
                                      &param, next);
    } else {
      needed = fuse_add_direntry(req, buffer.data() + used, size - used, entry.name.c_str(),
                                 &entry.attributes, next);
    }
    if (needed > size - used) break;
    used += needed;
  }
  request.Wait();
  fuse_reply_buf(req, buffer.data(), used);
}

void ReadFolderNames(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* file) {
  ReadFolder(req, size, offset, file, false);
}

void ReadFolderPlus(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* file) {
  ReadFolder(req, size, offset, file, true);
}

void ReleaseFolder(fuse_req_t req, fuse_ino_t, fuse_file_info* file) {
  Request request(req, kReleaseFolder);
  delete reinterpret_cast<Listing*>(file->fh);
  request.Reply(0);
}

void Open(fuse_req_t req, fuse_ino_t node, fuse_file_info* file) {
  Request request(req, kOpen);
  Share& share = request.share();
  // The mount is read-only already; this holds should it be mounted
  // otherwise.
  if ((file->flags & O_ACCMODE) != O_RDONLY) return request.Reply(EROFS);
  const std::optional<std::string> path = share.nodes.PathOf(node);
  if (!path) return request.Reply(ENOENT);
  const int fd = openat(share.root, path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return request.Reply(errno);
  file->fh = static_cast<uint64_t>(fd);
  // The kernel drops what it holds of the file at every open, so that every
  // open reads from the share again.
  file->keep_cache = 0;
  file->direct_io = 0;
  request.Wait();
  if (fuse_reply_open(req, file) != 0) close(fd);
}

void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* file) {
  Request request(req, kRead);
  static thread_local std::vector<char> buffer;
  if (buffer.size() < size) buffer.resize(size);
  const ssize_t got = pread(static_cast<int>(file->fh), buffer.data(), size, offset);
  if (got < 0) return request.Reply(errno);
  request.Wait(static_cast<std::size_t>(got));
  fuse_reply_buf(req, buffer.data(), static_cast<size_t>(got));
}

void Flush(fuse_req_t req, fuse_ino_t, fuse_file_info*) { Request(req, kFlush).Reply(0); }

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* file) {
  Request request(req, kRelease);
  close(static_cast<int>(file->fh));
  request.Reply(0);
}

void FileSystemStatistics(fuse_req_t req, fuse_ino_t) {
  Request request(req, kStatistics);
  struct statvfs statistics;
  if (fstatvfs(request.share().root, &statistics) != 0) return request.Reply(errno);
  request.Wait();
  fuse_reply_statfs(req, &statistics);
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = Lookup;
  ops.forget = Forget;
  ops.forget_multi = ForgetMany;
  ops.getattr = GetAttributes;
  ops.readlink = ReadLink;
  ops.opendir = OpenFolder;
  ops.readdir = ReadFolderNames;
  ops.readdirplus = ReadFolderPlus;
  ops.releasedir = ReleaseFolder;
  ops.open = Open;
  ops.read = Read;
  ops.flush = Flush;
  ops.release = Release;
  ops.statfs = FileSystemStatistics;
  return ops;
}

}  // namespace

const char* const kRequestKindNames[kRequestKinds] = {
    "lookup", "getattr", "readlink", "opendir", "readdir", "releasedir",
    "open",   "read",    "flush",    "release", "statfs"};

unsigned long RequestCounts::Total() const {
  unsigned long total = 0;
  for (const std::atomic<unsigned long>& count : served) total += count.load();
  return total;
}

std::string RequestCounts::Describe() const {
  std::string text = std::to_string(Total()) + " (";
  bool first = true;
  for (int kind = 0; kind < kRequestKinds; ++kind) {
    const unsigned long count = served[kind].load();
    if (count == 0) continue;
    text += (first ? "" : ", ") + std::string(kRequestKindNames[kind]) + " " +
            std::to_string(count);
    first = false;
  }
  return text + ")";
}

int ServeShare(const ShareOptions& options, const std::string& mountpoint,
               const std::function<void()>& mounted) {
  Share share{-1, std::max(1u, options.threads),
              LinkClock(std::chrono::nanoseconds(static_cast<long long>(options.roundTripMs * 1e6)),
                        options.gigabits * 1e9),
              {}};
  RequestCounts ownCounts;
  share.counts = options.counts ? options.counts : &ownCounts;
  share.root = open(options.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (share.root < 0) return 1;
  // The waits are short: the default timer slack of 50 us would add a tenth
  // to each of them.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  char program[] = "slowshare";
  char optionFlag[] = "-o";
  char mountOptions[] = "ro,default_permissions,fsname=slowshare,subtype=slowshare";
  char* argv[] = {program, optionFlag, mountOptions, nullptr};
  fuse_args args = FUSE_ARGS_INIT(3, argv);
  const fuse_lowlevel_ops ops = Operations();
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &share);
  int result = 1;
  if (session) {
    if (fuse_set_signal_handlers(session) == 0) {
      if (fuse_session_mount(session, mountpoint.c_str()) == 0) {
        mounted();
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(config, share.threads);
        // Threads wait for the next request instead of ending, so that a
        // burst of requests finds them ready.
        fuse_loop_cfg_set_idle_threads(config, share.threads);
        fuse_session_loop_mt(session, config);
        fuse_loop_cfg_destroy(config);
        fuse_session_unmount(session);
        result = 0;
      }
      fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
  }
  fuse_opt_free_args(&args);
  close(share.root);
  if (options.report && result == 0)
    std::fprintf(stderr, "slowshare: requests served: %s\n", share.counts->Describe().c_str());
  return result;
}

}  // namespace slowshare
