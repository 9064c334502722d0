// Source folder listings read ahead of the synchroniser's walk: while the
// walk works in one folder, the listings of the folders it will enter next
// are read on worker threads, so that a share's round trips for them
// overlap. At most a fixed number of listings is read ahead or held at any
// time, whatever the size of the tree.
//
// A listing read ahead is handed to the walk only when the folder is still
// the one that was listed: looked up again when the walk takes it, it must
// lead to the same folder (not a link put in its place) with the same
// last-write time, and that time must lie clearly before the listing was
// read, so that a change in the same tick of the clock is not missed. In
// every other case, and for a folder that could not be listed, the walk
// lists the folder itself, as it would without reading ahead.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/workers.h"

/// Listings read ahead unless told otherwise.
inline constexpr int kDefaultListingsAhead = 8;

class cListingsAhead {
 public:
  /// Reads up to `depth` listings ahead; 0 (or less) reads none, and Take
  /// then always answers nullopt.
  explicit cListingsAhead(int depth);
  /// Waits for the listings in flight and drops every listing held.
  ~cListingsAhead();
  cListingsAhead(const cListingsAhead&) = delete;
  cListingsAhead& operator=(const cListingsAhead&) = delete;

  /// The walk has listed a folder and will enter these of its subfolders
  /// (full source paths without trailing backslash) in this order before it
  /// calls Leave. Their listings are read ahead, the innermost folder's
  /// first.
  void Enter(std::vector<std::string> subfolders);

  /// The walk leaves the folder of the last Enter: the listings of its
  /// subfolders that it did not take are dropped. Never throws.
  void Leave() noexcept;

  /// The listing of `folder` (a subfolder named by the last Enter) with
  /// details, when it was read ahead and the folder is still the one that
  /// was listed; nullopt when the walk must list it itself. Subfolders of
  /// the last Enter named before `folder` are passed over: the walk does
  /// not enter them.
  std::optional<std::vector<platform::DirEntry>> Take(const std::string& folder);

 private:
  struct Listing {
    bool listed = false;
    std::optional<platform::DirEntry> folder;  // looked up before the listing
    int64_t startedNs = 0;                     // when the lookup began
    std::vector<platform::DirEntry> entries;
  };
  struct Pending {
    std::string folder;
    std::future<Listing> listing;  // valid once requested
  };
  using Frame = std::deque<Pending>;

  // Requests listings, innermost frame first, while fewer than the depth
  // are read ahead or held.
  void Request();
  static Listing Read(const std::string& folder);
  static bool StillTheSame(const std::string& folder, const Listing& listing);

  const int depth_;
  int held_ = 0;  // requested and not yet taken or dropped
  std::vector<Frame> frames_;
  std::unique_ptr<platform::WorkerPool> pool_;
};
