#include "support/uReadMemo.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "platform/filesystem.h"
#include "platform/workers.h"

namespace {

// A text is kept under the most bytes it was read with and its path.
using TextKey = std::pair<size_t, std::string>;

// Whether a file looked up now is still the one that was read, known by
// its size, last-write time and identity then.
template <typename Read>
bool Unchanged(const std::optional<platform::DirEntry>& now, const Read& read) {
  return now && !now->isDirectory && now->size == read.size &&
         now->lastWriteNs == read.lastWriteNs && now->fileId == read.fileId;
}

}  // namespace

// The memo is a file system of its own, put in front of the one in effect:
// it sees every request, answers reads from what it kept, and forgets what
// a request changes: everything, or for an append that one file.
class ReadMemo::Store : public platform::FileSystem {
 public:
  Store() : next_(platform::SetFileSystem(this)) {}
  ~Store() override {
    if (!detached_) platform::SetFileSystem(next_);
  }

  /// Whether reads of the calling thread are kept: only on the thread that
  /// made the memo, and only while it is in effect there.
  bool Serves() const;

  /// Takes the memo out of the way of requests while reads go to the file
  /// system itself (an update run passes it nothing then), where nothing
  /// was put in front of it since; Attach puts it back.
  void Detach() {
    if (&platform::Fs() != this) return;
    platform::SetFileSystem(next_);
    detached_ = true;
  }
  void Attach() {
    if (!detached_) return;
    platform::SetFileSystem(this);
    detached_ = false;
  }

  /// Empties the memo; reads under way when this happens keep nothing.
  void Forget() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    attributes_.clear();
    entries_.clear();
    resources_.clear();
    heads_.clear();
  }

  /// Forgets what was kept of `path` alone.
  void ForgetPath(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    attributes_.erase(path);
    entries_.erase(path);
    resources_.erase(path);
    std::erase_if(heads_, [&](const auto& kept) { return kept.first.second == path; });
  }

  // Runs a change; what was kept before it and what a read beside it
  // would keep is forgotten.
  template <typename Change>
  auto Changing(const Change& change) {
    Forget();
    struct Later {
      Store* store;
      ~Later() { store->Forget(); }
    } later{this};
    return change();
  }

  // The kept value of `key` in `map`, else `read()` kept under it.
  template <typename Key, typename Value, typename Read>
  Value Kept(std::map<Key, Value>& map, const Key& key, const Read& read) {
    if (!Serves()) return read();
    uint64_t generation;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto at = map.find(key);
      if (at != map.end()) return at->second;
      generation = generation_;
    }
    Value value = read();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) map.emplace(key, value);
    return value;
  }

  void LookAhead(const std::vector<std::string>& paths) {
    std::vector<std::string> asked;
    uint64_t generation;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (const std::string& path : paths)
        if (!attributes_.contains(path) &&
            std::find(asked.begin(), asked.end(), path) == asked.end())
          asked.push_back(path);
      generation = generation_;
    }
    if (asked.empty()) return;
    std::vector<std::optional<uint32_t>> answers(asked.size());
    std::vector<char> answered(asked.size(), 0);
    {
      platform::WorkerPool pool(static_cast<int>(asked.size()), asked.size());
      for (size_t i = 0; i < asked.size(); ++i) {
        pool.Submit([&, i] {
          // A request that raises is left to the test that needs it, which
          // asks again on its own thread and gets the error there.
          try {
            answers[i] = next_->Attributes(asked[i]);
            answered[i] = 1;
          } catch (...) {
          }
        });
      }
      pool.Wait();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    for (size_t i = 0; i < asked.size(); ++i)
      if (answered[i]) attributes_.emplace(asked[i], answers[i]);
  }

  std::optional<platform::VersionResource> Resource(const std::string& path) {
    return Kept(resources_, path, [&] { return platform::ReadVersionResource(path); });
  }

  std::optional<std::string> Head(const std::string& path, size_t maxBytes) {
    std::optional<platform::FileHead> head =
        Kept(heads_, TextKey{maxBytes, path},
             [&] { return platform::ReadStampedFileHead(path, maxBytes); });
    if (!head) return std::nullopt;
    return std::move(head->text);
  }

  std::vector<KeptText> Texts() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<KeptText> texts;
    for (const auto& [key, head] : heads_) {
      if (!head) continue;
      texts.push_back({key.second, key.first, *head});
    }
    return texts;
  }

  // Takes each carried text and resource whose file is still the one it
  // was read from, then the carried lookups that were not made afresh.
  void Begin(const CarriedReads& carried) {
    for (const KeptText& kept : carried.texts) {
      if (!Unchanged(FindFirst(kept.path), kept.head)) continue;
      const std::lock_guard<std::mutex> lock(mutex_);
      heads_.emplace(TextKey{kept.maxBytes, kept.path}, kept.head);
    }
    for (const KeptResource& kept : carried.resources) {
      if (!Unchanged(FindFirst(kept.path), kept.file)) continue;
      const std::lock_guard<std::mutex> lock(mutex_);
      resources_.emplace(kept.path, kept.resource);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [path, answer] : carried.attributes) attributes_.emplace(path, answer);
    for (const auto& [path, answer] : carried.entries) entries_.emplace(path, answer);
  }

  std::optional<uint32_t> Attributes(const std::string& path) override {
    return Kept(attributes_, path, [&] { return next_->Attributes(path); });
  }
  std::optional<platform::DirEntry> FindFirst(const std::string& pathOrPattern) override {
    return Kept(entries_, pathOrPattern, [&] { return next_->FindFirst(pathOrPattern); });
  }
  bool List(const std::string& folder, const std::string& pattern,
            std::vector<platform::DirEntry>& out, platform::ListDetail detail) override {
    return next_->List(folder, pattern, out, detail);
  }

  bool MakeFolder(const std::string& path) override {
    return Changing([&] { return next_->MakeFolder(path); });
  }
  int ShellFileOperation(unsigned operation, unsigned flags, const std::string& source,
                         const std::string& target) override {
    return Changing([&] { return next_->ShellFileOperation(operation, flags, source, target); });
  }
  bool DeleteFile(const std::string& path) override {
    return Changing([&] { return next_->DeleteFile(path); });
  }
  bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) override {
    return Changing([&] { return next_->CopyFile(source, target, failIfExists); });
  }
  // An append changes that one file: what was kept of other paths stays.
  bool AppendToFile(const std::string& path, const std::string& bytes) override {
    ForgetPath(path);
    const bool appended = next_->AppendToFile(path, bytes);
    ForgetPath(path);
    return appended;
  }
  std::unique_ptr<platform::AppendFile> OpenForAppend(const std::string& path) override;

 private:
  class ForgettingAppendFile;

  platform::FileSystem* const next_;
  bool detached_ = false;
  mutable std::mutex mutex_;
  uint64_t generation_ = 0;
  std::map<std::string, std::optional<uint32_t>> attributes_;
  std::map<std::string, std::optional<platform::DirEntry>> entries_;
  std::map<std::string, std::optional<platform::VersionResource>> resources_;
  std::map<TextKey, std::optional<platform::FileHead>> heads_;
};

// The texts a FreshReads scope read, each with its file's stamp when read.
// An update run reads the settings file for every setting it asks for; on a
// share each read is an open, a read and a close that wait their round
// trips, while the look whether the file changed is answered from what the
// client keeps of its attributes.
class FreshReads::CheckedTexts {
 public:
  std::optional<std::string> Head(const std::string& path, size_t maxBytes) {
    const TextKey key{maxBytes, path};
    const auto at = texts_.find(key);
    if (at != texts_.end()) {
      if (Unchanged(platform::Fs().FindFirst(path), at->second)) return at->second.text;
      texts_.erase(at);
    }
    std::optional<platform::FileHead> head = platform::ReadStampedFileHead(path, maxBytes);
    if (!head) return std::nullopt;
    return texts_.emplace(key, std::move(*head)).first->second.text;
  }

 private:
  std::map<TextKey, platform::FileHead> texts_;
};

namespace {

// The memo in effect on this thread; nullptr when reads go to the file
// system itself. Other threads never see a memo: the workers of an update
// run read the file system itself.
thread_local ReadMemo::Store* tCurrent = nullptr;
// The texts of the innermost FreshReads scope on this thread, if any.
thread_local FreshReads::CheckedTexts* tCheckedTexts = nullptr;

}  // namespace

bool ReadMemo::Store::Serves() const { return tCurrent == this; }

// A file opened for appending: each append changes it.
class ReadMemo::Store::ForgettingAppendFile : public platform::AppendFile {
 public:
  ForgettingAppendFile(Store& store, std::string path, std::unique_ptr<platform::AppendFile> file)
      : store_(store), path_(std::move(path)), file_(std::move(file)) {}
  bool Append(const std::string& bytes) override {
    store_.ForgetPath(path_);
    const bool appended = file_->Append(bytes);
    store_.ForgetPath(path_);
    return appended;
  }

 private:
  Store& store_;
  const std::string path_;
  std::unique_ptr<platform::AppendFile> file_;
};

std::unique_ptr<platform::AppendFile> ReadMemo::Store::OpenForAppend(const std::string& path) {
  ForgetPath(path);
  std::unique_ptr<platform::AppendFile> file = next_->OpenForAppend(path);
  ForgetPath(path);
  if (!file) return nullptr;
  return std::make_unique<ForgettingAppendFile>(*this, path, std::move(file));
}

ReadMemo::ReadMemo()
    : store_(std::make_unique<Store>()), previous_(std::exchange(tCurrent, store_.get())) {}

ReadMemo::ReadMemo(const CarriedReads& carried) : ReadMemo() { store_->Begin(carried); }

void CarriedReads::Add(CarriedReads&& more) {
  const auto append = [](auto& to, auto& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(texts, more.texts);
  append(resources, more.resources);
  append(attributes, more.attributes);
  append(entries, more.entries);
}

std::vector<KeptText> ReadMemo::Texts() const { return store_->Texts(); }

ReadMemo::~ReadMemo() {
  tCurrent = previous_;
  if (previous_) previous_->Forget();
}

FreshReads::FreshReads()
    : setAside_(std::exchange(tCurrent, nullptr)),
      texts_(std::make_unique<CheckedTexts>()),
      previousTexts_(std::exchange(tCheckedTexts, texts_.get())) {
  if (!setAside_) return;
  setAside_->Forget();
  setAside_->Detach();
}

FreshReads::~FreshReads() {
  tCheckedTexts = previousTexts_;
  if (!setAside_) return;
  // What changed meanwhile went past the memo: it starts empty again.
  setAside_->Attach();
  setAside_->Forget();
  tCurrent = setAside_;
}

std::optional<platform::VersionResource> KeptVersionResource(const std::string& path) {
  ReadMemo::Store* const store = tCurrent;
  return store ? store->Resource(path) : platform::ReadVersionResource(path);
}

std::optional<std::string> KeptFileHead(const std::string& path, size_t maxBytes) {
  if (ReadMemo::Store* const store = tCurrent) return store->Head(path, maxBytes);
  if (FreshReads::CheckedTexts* const texts = tCheckedTexts) return texts->Head(path, maxBytes);
  return platform::ReadFileHead(path, maxBytes);
}

void LookAhead(const std::vector<std::string>& paths) {
  if (tCurrent) tCurrent->LookAhead(paths);
}
