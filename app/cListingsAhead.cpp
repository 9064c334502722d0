/*
 * Reads folder listings on worker threads and hands them to a walk that would otherwise wait for
 * each. Enter pushes a frame of nodes for the subfolders to come, Take removes one node and leaves
 * its children in taken_ for the next Enter, and Leave pops the frame. Request goes over these
 * nodes to collect results and start more reads within the bounds. Nodes and counters belong to
 * the calling thread; workers just run ReadFolderListing on a copied path. GivenListings is a
 * separate store under its own lock, which Take asks first.
 */
#include "app/cListingsAhead.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "app/cSyncFiles.h"
#include "support/uStrings.h"

namespace {

using platform::DirEntry;

// A folder whose last-write time lies this close to the start of its
// listing may have changed again within the same tick of its file
// system's clock (local disks count in milliseconds, some file systems in
// seconds) without a new time: its listing is not trusted.
constexpr int64_t kSameTickNs = 2'000'000'000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<DirEntry> LookUpFolder(const std::string& folder) {
  try {
    return platform::Fs().FindFirst(folder);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

FolderListing ReadFolderListing(const std::string& folder) {
  const std::string key = WithoutTrailingBackslashes(folder);
  FolderListing listing;
  try {
    // The time is taken before the lookup, and the lookup before the listing: a change made while
    // the entries are read then shows as a newer write time in StillTheSame.
    listing.startedNs = NowNs();
    listing.folder = LookUpFolder(key);
    if (listing.folder && listing.folder->isDirectory)
      listing.listed = platform::Fs().List(WithTrailingBackslash(key), "*.*", listing.entries,
                                           platform::ListDetail::kDetails);
  } catch (...) {
    listing.listed = false;
  }
  // A failed listing may have left some entries behind, which must not pass for a whole folder.
  if (!listing.listed) listing.entries.clear();
  return listing;
}

void GivenListings::Keep(const std::string& folder, FolderListing listing) {
  if (!listing.listed) return;
  std::string key = WithoutTrailingBackslashes(folder);
  const std::lock_guard<std::mutex> lock(mutex_);
  // entries_ never exceeds mostEntries_, so the subtraction cannot wrap. With 49,990 of 50,000
  // held, a listing of 10 entries is kept and one of 11 is not. For a repeated folder the first
  // listing stays.
  if (listing.entries.size() > mostEntries_ - entries_ || listings_.count(key)) return;
  entries_ += listing.entries.size();
  listings_.emplace(std::move(key), std::move(listing));
}

bool GivenListings::Has(const std::string& folder) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return listings_.count(WithoutTrailingBackslashes(folder)) != 0;
}

std::optional<FolderListing> GivenListings::Take(const std::string& folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto at = listings_.find(WithoutTrailingBackslashes(folder));
  if (at == listings_.end()) return std::nullopt;
  FolderListing listing = std::move(at->second);
  listings_.erase(at);
  entries_ -= listing.entries.size();
  return listing;
}

cListingsAhead::cListingsAhead(int depth, size_t mostEntries)
    : depth_(std::max(depth, 0)), mostEntries_(mostEntries) {
  if (depth_ > 0)
    pool_ = std::make_unique<platform::WorkerPool>(std::min(depth_, kListingsInFlight),
                                                   static_cast<size_t>(depth_));
}

cListingsAhead::~cListingsAhead() {
  // The pool waits for the listings in flight; nobody takes them.
  frames_.clear();
  taken_.clear();
  pool_.reset();
}

void cListingsAhead::Enter(std::vector<std::string> subfolders) {
  std::vector<std::unique_ptr<Node>> known = std::move(taken_);
  taken_.clear();
  if (!pool_) return;
  // The subfolders read ahead below the folder just taken keep what was
  // asked for them; the walk's list, from a listing of its own, may differ.
  std::unordered_map<std::string, std::unique_ptr<Node>> byFolder;
  for (std::unique_ptr<Node>& node : known) byFolder.emplace(node->folder, std::move(node));
  NodeList frame;
  for (std::string& folder : subfolders) {
    if (given_ && given_->Has(folder)) continue;
    const auto found = byFolder.find(folder);
    if (found != byFolder.end()) {
      frame.push_back(std::move(found->second));
      // The moved node leaves a null pointer in the map, which the loop over the leftovers would
      // dereference.
      byFolder.erase(found);
    } else {
      frame.push_back(std::make_unique<Node>());
      frame.back()->folder = std::move(folder);
    }
  }
  // Nodes the walk will not enter still count in held_ and entries_; dropping them makes room for
  // other reads.
  for (const auto& [folder, node] : byFolder) Drop(*node);
  frames_.push_back(std::move(frame));
  Request();
}

void cListingsAhead::Leave() noexcept {
  if (!pool_ || frames_.empty()) return;
  for (const std::unique_ptr<Node>& node : frames_.back()) Drop(*node);
  frames_.pop_back();
  // Leave also runs while the walk unwinds from an exception: a listing
  // that cannot be requested now is simply listed by the walk later.
  try {
    Request();
  } catch (...) {
  }
}

std::optional<std::vector<DirEntry>> cListingsAhead::Take(const std::string& folder) {
  if (given_) {
    if (std::optional<Listing> listing = given_->Take(folder)) {
      // No search in the frames follows, since Enter and Visit leave given folders out of them.
      if (!StillTheSame(folder, *listing)) return std::nullopt;
      return std::move(listing->entries);
    }
  }
  if (!pool_ || frames_.empty()) return std::nullopt;
  NodeList& frame = frames_.back();
  const auto at = std::find_if(frame.begin(), frame.end(), [&](const std::unique_ptr<Node>& node) {
    return node->folder == folder;
  });
  if (at == frame.end()) return std::nullopt;
  for (auto it = frame.begin(); it != at; ++it) Drop(**it);
  std::unique_ptr<Node> node = std::move(*at);
  frame.erase(frame.begin(), std::next(at));
  if (!node->Requested()) return std::nullopt;
  if (node->pending.valid()) {
    // While the walk waits for this listing, the next ones are asked for.
    Request();
    Collect(*node, true);
  }
  // Collect has added the entries by now, so they can be taken off again. The children are kept
  // even if the listing proves outdated: Enter matches them by name with the walk's own list.
  --held_;
  entries_ -= node->listing->entries.size();
  taken_ = std::move(node->children);
  if (!node->listing->listed || !StillTheSame(folder, *node->listing)) return std::nullopt;
  return std::move(node->listing->entries);
}

void cListingsAhead::Collect(Node& node, bool wait) {
  if (!node.pending.valid()) return;
  if (!wait && node.pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // get() makes pending invalid just as listing is filled, so Requested() stays true and the node
  // is not asked for twice.
  node.listing = node.pending.get();
  --inFlight_;
  entries_ += node.listing->entries.size();
}

// The counters are adjusted before the fields are reset, because they are worked out from those
// fields. A listing in flight has not added to entries_ yet.
void cListingsAhead::Drop(Node& node) noexcept {
  if (node.Requested()) --held_;
  // A listing still in flight ends on its worker, and nobody takes it.
  if (node.pending.valid()) --inFlight_;
  if (node.listing) entries_ -= node.listing->entries.size();
  node.pending = {};
  node.listing.reset();
  for (const std::unique_ptr<Node>& child : node.children) Drop(*child);
  node.children.clear();
}

// Starts at the innermost frame, because the walk finishes that folder before it returns to the
// ones further out.
void cListingsAhead::Request() {
  for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame)
    for (const std::unique_ptr<Node>& node : *frame)
      if (!Visit(*node)) return;
}

bool cListingsAhead::Visit(Node& node) {
  if (!node.Requested()) {
    // entries_ covers just listings that came back, so those in flight can still carry it past the
    // bound.
    if (held_ >= depth_ || inFlight_ >= kListingsInFlight || entries_ >= mostEntries_)
      return false;
    // The path is copied because the node may be dropped while the worker still reads. The shared
    // pointer lets the submitted lambda be copied, which a packaged_task cannot be.
    auto task = std::make_shared<std::packaged_task<Listing()>>(
        [folder = node.folder] { return ReadFolderListing(folder); });
    node.pending = task->get_future();
    ++held_;
    ++inFlight_;
    pool_->Submit([task] { (*task)(); });
    return true;
  }
  Collect(node, false);
  if (!node.listing) return true;
  if (!node.expanded) {
    // Done once per node, or each later pass would add the same children again. They are visited
    // before the next sibling: with A and B ahead and A showing A1, the order is A, A1, B.
    node.expanded = true;
    if (node.listing->listed) {
      for (std::string& folder :
           SubfoldersToWalk(WithTrailingBackslash(node.folder), node.listing->entries)) {
        if (given_ && given_->Has(folder)) continue;
        node.children.push_back(std::make_unique<Node>());
        node.children.back()->folder = std::move(folder);
      }
    }
  }
  for (const std::unique_ptr<Node>& child : node.children)
    if (!Visit(*child)) return false;
  return true;
}

bool cListingsAhead::StillTheSame(const std::string& folder, const Listing& listing) {
  const std::optional<DirEntry>& before = listing.folder;
  // For a listing started at second 100, a write time up to second 98 is accepted and 98.5 is
  // refused, as is a time in the future.
  if (!before || before->lastWriteNs > listing.startedNs - kSameTickNs) return false;
  const std::optional<DirEntry> now = LookUpFolder(WithoutTrailingBackslashes(folder));
  return now && now->isDirectory && now->isLink == before->isLink &&
         now->fileId == before->fileId && now->lastWriteNs == before->lastWriteNs;
}
