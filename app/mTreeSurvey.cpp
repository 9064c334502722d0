#include "app/mTreeSurvey.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/cSyncFiles.h"
#include "platform/filesystem.h"
#include "support/uStrings.h"

namespace {

// Deeper trees than this are not surveyed.
constexpr size_t kMaxDepth = 1000;
// Folders listed at once: on a share every listing waits for its round
// trips, and many of them overlap.
constexpr int kListers = 8;

// A 64-bit FNV-1a hash of a text.
uint64_t Hash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// A folder waiting to be listed: its path, its path relative to the top,
// and the identities of the folders on the way down to it.
struct Pending {
  std::string path;
  std::string relative;
  std::vector<uint64_t> ancestors;
};

// One survey, its folders listed by several threads. The fingerprint adds
// up one hash per entry, so the order in which folders are listed does not
// matter; the queue holds folders, never files.
class Survey {
 public:
  Survey(uint64_t skipId, GivenListings* keep) : skipId_(skipId), keep_(keep) {}

  bool Run(Pending top) {
    queue_.push_back(std::move(top));
    std::vector<std::thread> threads;
    for (int i = 1; i < kListers; ++i) {
      try {
        threads.emplace_back([this] { Work(); });
      } catch (...) {
        break;  // the threads there are (at least this one) do the work
      }
    }
    Work();
    for (std::thread& thread : threads) thread.join();
    return !failed_;
  }

  TreeSurvey result;

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty() || active_ == 0 || failed_; });
      if (failed_ || queue_.empty()) break;
      Pending folder = std::move(queue_.front());
      queue_.pop_front();
      ++active_;
      lock.unlock();
      bool listed = false;
      try {
        listed = List(folder);
      } catch (...) {
        // A listing that raises counts as one that failed.
      }
      lock.lock();
      --active_;
      if (!listed) failed_ = true;
      ready_.notify_all();
    }
  }

  // Lists one folder, adds its entries and queues its subfolders. False
  // when it cannot be listed.
  bool List(const Pending& folder) {
    if (folder.ancestors.size() > kMaxDepth) return false;
    // A listing kept for the walk is taken with the folder's look-up that
    // tells the walk whether the folder is still the same.
    FolderListing listing;
    if (keep_)
      listing = ReadFolderListing(folder.path);
    else
      listing.listed =
          platform::Fs().List(WithTrailingBackslash(folder.path), "*.*", listing.entries);
    if (!listing.listed) return false;
    const std::vector<platform::DirEntry>& entries = listing.entries;
    uint64_t fingerprint = 0;
    int64_t files = 0, bytes = 0;
    std::vector<Pending> subfolders;
    for (const platform::DirEntry& entry : entries) {
      if (IsSkippedSourceName(entry.name)) continue;
      if (entry.isDirectory && entry.fileId != 0 &&
          (entry.fileId == skipId_ || std::find(folder.ancestors.begin(), folder.ancestors.end(),
                                                entry.fileId) != folder.ancestors.end()))
        continue;
      const std::string relative = folder.relative + entry.name;
      fingerprint += Hash(relative + '\0' + std::to_string(entry.size) + " " +
                          std::to_string(entry.lastWriteNs) + (entry.isDirectory ? " d" : " f"));
      if (!entry.isDirectory) {
        ++files;
        bytes += static_cast<int64_t>(entry.size);
        continue;
      }
      Pending sub{WithTrailingBackslash(folder.path) + entry.name, relative + "\\",
                  folder.ancestors};
      sub.ancestors.push_back(entry.fileId);
      subfolders.push_back(std::move(sub));
    }
    if (keep_) keep_->Keep(folder.path, std::move(listing));
    std::lock_guard<std::mutex> lock(mutex_);
    result.fingerprint += fingerprint;
    result.files += files;
    result.bytes += bytes;
    for (Pending& sub : subfolders) queue_.push_back(std::move(sub));
    return true;
  }

  const uint64_t skipId_;
  GivenListings* const keep_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a folder queued, or the work ended
  std::deque<Pending> queue_;
  int active_ = 0;  // folders being listed
  bool failed_ = false;
};

}  // namespace

std::optional<TreeSurvey> SurveyTree(const std::string& folder, uint64_t skipId,
                                     GivenListings* keep) {
  Pending top{folder, "", {}};
  if (const std::optional<platform::DirEntry> root =
          platform::Fs().FindFirst(WithoutTrailingBackslashes(folder));
      root && root->isDirectory && root->fileId != 0)
    top.ancestors.push_back(root->fileId);
  Survey survey(skipId, keep);
  if (!survey.Run(std::move(top))) return std::nullopt;
  return survey.result;
}
