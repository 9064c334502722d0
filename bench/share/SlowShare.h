// A file system that stands in for a share on a school server: a read-only
// view of a local folder that answers every request after a fixed round trip
// and carries the bytes of all reads over one link of limited bandwidth.
// Requests are served by many threads, so that requests a client keeps in
// flight overlap as they do on a real share.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <string>

namespace slowshare {

/// The kinds of requests a share serves, and their names.
enum RequestKind { kLookup, kGetAttributes, kReadLink, kOpenFolder, kReadFolder, kReleaseFolder,
                   kOpen, kRead, kFlush, kRelease, kStatistics, kRequestKinds };
extern const char* const kRequestKindNames[kRequestKinds];

/// Requests served, by kind; counted by the server while it runs, and safe
/// to read from another thread (or, in shared memory, another process).
struct RequestCounts {
  std::array<std::atomic<unsigned long>, kRequestKinds> served{};

  /// All requests of every kind.
  unsigned long Total() const;
  /// "<total> (lookup 21, open 4, ...)": the kinds that were served.
  std::string Describe() const;
};

struct ShareOptions {
  std::string folder;         // the folder the share shows
  double roundTripMs = 0.5;   // the wait of every request
  double gigabits = 1.0;      // the link's bandwidth in Gbit/s; 0: unlimited
  unsigned threads = 128;     // requests served at the same time
  bool report = false;        // at the end, the requests served by kind on stderr
  RequestCounts* counts = nullptr;  // where the requests are counted; nullptr:
                                    // by the server alone
};

/// Mounts `options.folder` read-only at `mountpoint` and serves it until
/// the mount is removed or the process gets SIGINT, SIGTERM or SIGHUP;
/// `mounted` is called once the mount is in place. Listings carry the
/// attributes of their entries, and names and attributes are kept by the
/// kernel for 1 s, as the Linux SMB client does with actimeo=1. The kernel
/// keeps no file data from one open to the next, so every open reads from
/// the share again. Returns 0 after a served mount that was removed,
/// 1 when the folder cannot be opened or the mount fails.
int ServeShare(const ShareOptions& options, const std::string& mountpoint,
               const std::function<void()>& mounted);

}  // namespace slowshare
