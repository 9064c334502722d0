#include "app/cListingsAhead.h"

#include <algorithm>
#include <chrono>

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
    listing.startedNs = NowNs();
    listing.folder = LookUpFolder(key);
    if (listing.folder && listing.folder->isDirectory)
      listing.listed = platform::Fs().List(WithTrailingBackslash(key), "*.*", listing.entries,
                                           platform::ListDetail::kDetails);
  } catch (...) {
    listing.listed = false;
  }
  if (!listing.listed) listing.entries.clear();
  return listing;
}

void GivenListings::Keep(const std::string& folder, FolderListing listing) {
  if (!listing.listed) return;
  std::string key = WithoutTrailingBackslashes(folder);
  const std::lock_guard<std::mutex> lock(mutex_);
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

cListingsAhead::cListingsAhead(int depth) : depth_(std::max(depth, 0)) {
  if (depth_ > 0)
    pool_ = std::make_unique<platform::WorkerPool>(depth_, static_cast<size_t>(depth_));
}

cListingsAhead::~cListingsAhead() {
  // The pool waits for the listings in flight; nobody takes them.
  frames_.clear();
  pool_.reset();
}

void cListingsAhead::Enter(std::vector<std::string> subfolders) {
  if (!pool_) return;
  Frame frame;
  for (std::string& folder : subfolders)
    if (!given_ || !given_->Has(folder)) frame.push_back({std::move(folder), {}});
  frames_.push_back(std::move(frame));
  Request();
}

void cListingsAhead::Leave() noexcept {
  if (!pool_ || frames_.empty()) return;
  for (const Pending& pending : frames_.back())
    if (pending.listing.valid()) --held_;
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
      if (!StillTheSame(folder, *listing)) return std::nullopt;
      return std::move(listing->entries);
    }
  }
  if (!pool_ || frames_.empty()) return std::nullopt;
  Frame& frame = frames_.back();
  const auto at = std::find_if(frame.begin(), frame.end(),
                               [&](const Pending& pending) { return pending.folder == folder; });
  if (at == frame.end()) return std::nullopt;
  for (auto it = frame.begin(); it != std::next(at); ++it)
    if (it->listing.valid()) --held_;
  std::future<Listing> future = std::move(at->listing);
  frame.erase(frame.begin(), std::next(at));
  // The next listings are requested once this one is done, so that no more
  // than the depth are ever in flight.
  std::optional<Listing> listing;
  if (future.valid()) listing = future.get();
  Request();
  if (!listing) return std::nullopt;
  if (!listing->listed || !StillTheSame(folder, *listing)) return std::nullopt;
  return std::move(listing->entries);
}

void cListingsAhead::Request() {
  for (auto frame = frames_.rbegin(); frame != frames_.rend() && held_ < depth_; ++frame) {
    for (Pending& pending : *frame) {
      if (held_ >= depth_) return;
      if (pending.listing.valid()) continue;
      auto task = std::make_shared<std::packaged_task<Listing()>>(
          [folder = pending.folder] { return ReadFolderListing(folder); });
      pending.listing = task->get_future();
      ++held_;
      pool_->Submit([task] { (*task)(); });
    }
  }
}

bool cListingsAhead::StillTheSame(const std::string& folder, const Listing& listing) {
  const std::optional<DirEntry>& before = listing.folder;
  if (!before || before->lastWriteNs > listing.startedNs - kSameTickNs) return false;
  const std::optional<DirEntry> now = LookUpFolder(WithoutTrailingBackslashes(folder));
  return now && now->isDirectory && now->isLink == before->isLink &&
         now->fileId == before->fileId && now->lastWriteNs == before->lastWriteNs;
}
