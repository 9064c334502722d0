// Source folder listings read ahead of the synchroniser's walk: while the
// walk works in one folder, the listings of the folders it will enter next
// are read on worker threads, so that a share's round trips for them
// overlap. The folders are read in the order the walk will enter them,
// across the whole tree: the folders still ahead in the folders the walk
// has entered, and below them the subfolders that listings read ahead
// show, so that a tree of many small folders keeps as many listings in
// flight as a flat one. At most a fixed number of listings is read ahead or
// held at any time, whatever the size of the tree, and no more are asked
// for while those held have many entries.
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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/workers.h"

/// Listings read ahead or held unless told otherwise.
inline constexpr int kDefaultListingsAhead = 64;

/// Listings in flight at once at most.
inline constexpr int kListingsInFlight = 16;

/// While the listings held have this many entries in all, no more are
/// asked for.
inline constexpr size_t kMostEntriesAhead = 20000;

/// A source folder's listing with details, and what tells later whether
/// the folder is still the one that was listed.
struct FolderListing {
  bool listed = false;                       // false: could not be listed
  std::optional<platform::DirEntry> folder;  // looked up before the listing
  int64_t startedNs = 0;                     // when the lookup began
  std::vector<platform::DirEntry> entries;
};

/// Looks up `folder` (a full path; trailing backslashes are allowed) and
/// lists it with details. A folder that cannot be looked up or listed
/// gives listed false and no entries; never throws.
FolderListing ReadFolderListing(const std::string& folder);

/// Listings made before a walk, by a look at the whole source tree, for the
/// walk to take instead of listing the folders again. Holds at most a fixed
/// number of entries in all, whatever the size of the tree: listings beyond
/// it are not kept, and the walk lists those folders itself. Keep may be
/// called from several threads at once.
class GivenListings {
 public:
  /// Entries held at most unless told otherwise.
  static constexpr size_t kDefaultMostEntries = 50000;

  explicit GivenListings(size_t mostEntries = kDefaultMostEntries) : mostEntries_(mostEntries) {}

  /// Keeps the listing of `folder` (a full path; trailing backslashes are
  /// allowed) unless it was not listed or the most entries would be
  /// exceeded.
  void Keep(const std::string& folder, FolderListing listing);

  /// Whether a listing of `folder` is held.
  bool Has(const std::string& folder) const;

  /// The listing of `folder`, no longer held; nullopt when none is.
  std::optional<FolderListing> Take(const std::string& folder);

 private:
  const size_t mostEntries_;
  mutable std::mutex mutex_;
  size_t entries_ = 0;
  std::map<std::string, FolderListing> listings_;
};

class cListingsAhead {
 public:
  /// Reads up to `depth` listings ahead (requested and not yet taken), at
  /// most kListingsInFlight of them at once, and asks for no more while
  /// those held have `mostEntries` entries; a depth of 0 (or less) reads
  /// none, and Take then answers only from the given listings.
  explicit cListingsAhead(int depth, size_t mostEntries = kMostEntriesAhead);
  /// Waits for the listings in flight and drops every listing held.
  ~cListingsAhead();
  cListingsAhead(const cListingsAhead&) = delete;
  cListingsAhead& operator=(const cListingsAhead&) = delete;

  /// The walk has listed a folder and will enter these of its subfolders
  /// (full source paths without trailing backslash) in this order before it
  /// calls Leave. Their listings are read ahead, and below them those of
  /// the subfolders they show, in the order the walk will enter them.
  void Enter(std::vector<std::string> subfolders);

  /// The walk leaves the folder of the last Enter: the listings of its
  /// subfolders that it did not take are dropped. Never throws.
  void Leave() noexcept;

  /// The listing of `folder` (a subfolder named by the last Enter, or any
  /// folder of the given listings) with details, when it was read ahead or
  /// given and the folder is still the one that was listed; nullopt when
  /// the walk must list it itself. Subfolders of the last Enter named
  /// before `folder` are passed over: the walk does not enter them.
  std::optional<std::vector<platform::DirEntry>> Take(const std::string& folder);

  /// Listings made before the walk: Take hands them out, and their folders
  /// are not read ahead. `given` must outlive this object; nullptr gives
  /// none.
  void Give(GivenListings* given) { given_ = given; }

 private:
  using Listing = FolderListing;
  // A folder the walk will enter, with its listing once asked for, and the
  // subfolders that listing shows, once it is there.
  struct Node {
    std::string folder;
    std::future<Listing> pending;    // valid while in flight
    std::optional<Listing> listing;  // once it came back
    bool expanded = false;
    std::vector<std::unique_ptr<Node>> children;
    bool Requested() const { return pending.valid() || listing.has_value(); }
  };
  using NodeList = std::deque<std::unique_ptr<Node>>;

  // Collects the listings that came back and asks for more, in the order
  // the walk will enter the folders, while the bounds allow.
  void Request();
  // Request's visit of one folder and those below it; false once the
  // bounds are reached.
  bool Visit(Node& node);
  // Takes the listing of `node` once it came back; with `wait`, waits for
  // it.
  void Collect(Node& node, bool wait);
  // Forgets a folder and everything below it that was asked for.
  void Drop(Node& node) noexcept;
  static bool StillTheSame(const std::string& folder, const Listing& listing);

  const int depth_;
  const size_t mostEntries_;
  GivenListings* given_ = nullptr;
  int held_ = 0;       // requested and not yet taken or dropped
  int inFlight_ = 0;   // requested and not yet come back
  size_t entries_ = 0;  // entries of the listings held
  std::vector<NodeList> frames_;
  // The subfolders of the folder last taken, as read ahead, for the Enter
  // that follows.
  std::vector<std::unique_ptr<Node>> taken_;
  std::unique_ptr<platform::WorkerPool> pool_;
};
