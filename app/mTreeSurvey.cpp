#include "app/mTreeSurvey.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/cSyncFiles.h"
#include "app/mCache.h"
#include "platform/filesystem.h"
#include "support/uFiles.h"
#include "support/uStrings.h"

namespace {

// Deeper trees than this are not surveyed.
constexpr size_t kMaxDepth = 1000;
// Folders listed at once: on a share every listing waits for its round
// trips, and many of them overlap.
constexpr int kListers = 16;

// A 64-bit FNV-1a hash of a text.
uint64_t Hash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// A folder waiting to be listed: its path, its path relative to the top,
// the identities of the folders on the way down to it, and, when two trees
// are compared, the path of its copy.
struct Pending {
  std::string path;
  std::string relative;
  std::vector<uint64_t> ancestors;
  std::string copy;
};

// Lists the folders of a tree on several threads. `visit` handles one
// folder and adds the subfolders to list next; it returns false when the
// folder cannot be listed, and with `stopOnFailure` that ends the work.
// What the visits add up must not depend on the order of folders.
class FolderWork {
 public:
  using Visit = std::function<bool(const Pending&, std::vector<Pending>&)>;

  FolderWork(Visit visit, bool stopOnFailure)
      : visit_(std::move(visit)), stopOnFailure_(stopOnFailure) {}

  /// False when a folder could not be listed.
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

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return !queue_.empty() || active_ == 0 || Stopped(); });
      if (Stopped() || queue_.empty()) break;
      Pending folder = std::move(queue_.front());
      queue_.pop_front();
      ++active_;
      lock.unlock();
      std::vector<Pending> subfolders;
      bool listed = false;
      try {
        listed = folder.ancestors.size() <= kMaxDepth && visit_(folder, subfolders);
      } catch (...) {
        // A listing that raises counts as one that failed.
      }
      lock.lock();
      --active_;
      if (!listed) failed_ = true;
      for (Pending& sub : subfolders) queue_.push_back(std::move(sub));
      ready_.notify_all();
    }
  }

  bool Stopped() const { return failed_ && stopOnFailure_; }

  const Visit visit_;
  const bool stopOnFailure_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a folder queued, or the work ended
  std::deque<Pending> queue_;
  int active_ = 0;  // folders being listed
  bool failed_ = false;
};

// Whether a folder entry of a source is left out: a link back to a folder
// on the way down, or the folder with the identity `skipId`.
bool IsSkippedFolder(const platform::DirEntry& entry, const Pending& folder, uint64_t skipId) {
  return entry.isDirectory && entry.fileId != 0 &&
         (entry.fileId == skipId ||
          std::find(folder.ancestors.begin(), folder.ancestors.end(), entry.fileId) !=
              folder.ancestors.end());
}

// Whether the synchroniser passes over a source entry: blank names, and the
// cache's own file names at the top.
bool IsPassedOver(const platform::DirEntry& entry, const Pending& folder) {
  return IsSkippedSourceName(entry.name) ||
         (folder.relative.empty() && !entry.isDirectory && IsCacheFileName(entry.name));
}

Pending Below(const Pending& folder, const platform::DirEntry& entry) {
  Pending sub{WithTrailingBackslash(folder.path) + entry.name, folder.relative + entry.name + "\\",
              folder.ancestors,
              folder.copy.empty() ? std::string() : WithTrailingBackslash(folder.copy) + entry.name};
  sub.ancestors.push_back(entry.fileId);
  return sub;
}

// The top of a walk: the folder's own identity is on the way down.
Pending Top(const std::string& folder, const std::string& copy) {
  Pending top{folder, "", {}, copy};
  if (const std::optional<platform::DirEntry> root =
          platform::Fs().FindFirst(WithoutTrailingBackslashes(folder));
      root && root->isDirectory && root->fileId != 0)
    top.ancestors.push_back(root->fileId);
  return top;
}

// One survey: the fingerprint adds up one hash per entry, so the order in
// which folders are listed does not matter.
class Survey {
 public:
  Survey(uint64_t skipId, GivenListings* keep) : skipId_(skipId), keep_(keep) {}

  // Lists one folder and adds its entries. False when it cannot be listed.
  bool List(const Pending& folder, std::vector<Pending>& subfolders) {
    // A listing kept for the walk is taken with the folder's look-up that
    // tells the walk whether the folder is still the same.
    FolderListing listing;
    if (keep_)
      listing = ReadFolderListing(folder.path);
    else
      listing.listed =
          platform::Fs().List(WithTrailingBackslash(folder.path), "*.*", listing.entries);
    if (!listing.listed) return false;
    uint64_t fingerprint = 0;
    int64_t files = 0, bytes = 0;
    for (const platform::DirEntry& entry : listing.entries) {
      if (IsPassedOver(entry, folder) || IsSkippedFolder(entry, folder, skipId_)) continue;
      const std::string relative = folder.relative + entry.name;
      fingerprint += Hash(relative + '\0' + std::to_string(entry.size) + " " +
                          std::to_string(entry.lastWriteNs) + (entry.isDirectory ? " d" : " f"));
      if (entry.isDirectory) {
        subfolders.push_back(Below(folder, entry));
      } else {
        ++files;
        bytes += static_cast<int64_t>(entry.size);
      }
    }
    if (keep_) keep_->Keep(folder.path, std::move(listing));
    std::lock_guard<std::mutex> lock(mutex_);
    result.fingerprint += fingerprint;
    result.files += files;
    result.bytes += bytes;
    return true;
  }

  TreeSurvey result;

 private:
  const uint64_t skipId_;
  GivenListings* const keep_;
  std::mutex mutex_;
};

// One comparison of a source tree with its copy, folder pair by folder pair.
class Comparison {
 public:
  explicit Comparison(uint64_t skipId) : skipId_(skipId) {}

  bool Compare(const Pending& folder, std::vector<Pending>& subfolders) {
    const std::string s = WithTrailingBackslash(folder.path);
    const std::string t = WithTrailingBackslash(folder.copy);
    std::vector<platform::DirEntry> sourceEntries, copyEntries;
    if (!platform::Fs().List(s, "*.*", sourceEntries)) return Unlisted(folder.path);
    if (!platform::Fs().List(t, "*.*", copyEntries)) return Unlisted(folder.copy);

    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < copyEntries.size(); ++i) byName.emplace(copyEntries[i].name, i);
    std::vector<bool> claimed(copyEntries.size());
    int64_t differences = 0, sourceFiles = 0, sourceBytes = 0;
    std::vector<DifferingFile> files;
    for (const platform::DirEntry& entry : sourceEntries) {
      if (IsPassedOver(entry, folder)) continue;
      std::optional<platform::DirEntry> copy;
      if (const auto at = byName.find(entry.name); at != byName.end()) {
        claimed[at->second] = true;
        copy = copyEntries[at->second];
      } else {
        // A copy that ignores letter case finds the name in another
        // spelling, which is then no surplus entry (see below).
        copy = platform::Fs().FindFirst(t + entry.name);
      }
      // A folder the synchroniser does not enter is not compared either.
      if (IsSkippedFolder(entry, folder, skipId_)) continue;
      if (entry.isDirectory) {
        if (copy && copy->isDirectory && !copy->isLink)
          subfolders.push_back(Below(folder, entry));
        else
          ++differences;
        continue;
      }
      ++sourceFiles;
      sourceBytes += static_cast<int64_t>(entry.size);
      // Equal times need no conversion to two-second stamps, which takes a
      // lock shared by every thread.
      if (!copy || copy->isDirectory || copy->isLink ||
          static_cast<uint32_t>(copy->size) != static_cast<uint32_t>(entry.size) ||
          (copy->lastWriteNs != entry.lastWriteNs &&
           !IsSameFileTime(platform::ToLocalDosDateTime(entry.lastWriteNs),
                           platform::ToLocalDosDateTime(copy->lastWriteNs)))) {
        ++differences;
        files.push_back({s + entry.name, {entry.size, entry.lastWriteNs}});
      }
    }
    // What the copy holds beyond the source, apart from other spellings of
    // source entries, its marker files in every folder and its protocol at
    // the top.
    std::optional<SourceNamesIgnoringCase> names;
    for (size_t i = 0; i < copyEntries.size(); ++i) {
      const std::string& name = copyEntries[i].name;
      if (claimed[i] || name.empty() || name == "." || name == "..") continue;
      if (name == lockName_ || name == infoName_ || (folder.relative.empty() && name == protocolName_))
        continue;
      if (!names) names.emplace(sourceEntries);
      if (names->Spells(t, copyEntries[i])) continue;
      ++differences;
    }

    std::lock_guard<std::mutex> lock(mutex_);
    result.differences += differences;
    result.files += sourceFiles;
    result.bytes += sourceBytes;
    for (DifferingFile& file : files)
      if (result.differing.size() < TreeComparison::kMostKept)
        result.differing.push_back(std::move(file));
    return true;
  }

  TreeComparison result;

 private:
  bool Unlisted(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    result.complete = false;
    if (result.unlisted.size() < TreeComparison::kMostKept) result.unlisted.push_back(folder);
    return true;  // the other folders are still compared
  }

  const uint64_t skipId_;
  const std::string lockName_ = GetLockFilePath("");
  const std::string infoName_ = GetInfoFilePath("");
  const std::string protocolName_ = ExtractFileName(GetProtocolFilePath(""));
  std::mutex mutex_;
};

}  // namespace

std::optional<TreeSurvey> SurveyTree(const std::string& folder, uint64_t skipId,
                                     GivenListings* keep) {
  Survey survey(skipId, keep);
  FolderWork work([&](const Pending& f, std::vector<Pending>& subs) { return survey.List(f, subs); },
                  true);
  if (!work.Run(Top(folder, ""))) return std::nullopt;
  return survey.result;
}

TreeComparison CompareTrees(const std::string& source, const std::string& target, uint64_t skipId) {
  Comparison comparison(skipId);
  FolderWork work(
      [&](const Pending& f, std::vector<Pending>& subs) { return comparison.Compare(f, subs); },
      false);
  if (!work.Run(Top(source, target))) comparison.result.complete = false;
  return comparison.result;
}
