#include "app/mEarlyReads.h"

#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/mApp.h"
#include "app/mConstants.h"
#include "platform/self.h"
#include "platform/versionresource.h"
#include "support/uFiles.h"
#include "support/uIni.h"

namespace {

// The reads of one thread, each answer recorded under the path asked for,
// as the start's own questions will name it.
class Recorder {
 public:
  explicit Recorder(platform::FileSystem& fs) : fs_(fs) {}

  bool IsFolder(const std::string& path) {
    const std::optional<uint32_t> attributes = Attributes(path);
    return attributes && (*attributes & platform::kAttrDirectory);
  }
  bool IsFile(const std::string& path) {
    const std::optional<uint32_t> attributes = Attributes(path);
    return attributes && !(*attributes & platform::kAttrDirectory);
  }
  void Entry(const std::string& path) { reads_.entries.emplace_back(path, fs_.FindFirst(path)); }
  void Text(const std::string& path, size_t maxBytes) {
    std::optional<platform::FileHead> head = platform::ReadStampedFileHead(path, maxBytes);
    if (head) reads_.texts.push_back({path, maxBytes, std::move(*head)});
  }
  void Keep(std::optional<KeptResource> resource) {
    if (resource) reads_.resources.push_back(std::move(*resource));
  }

  CarriedReads Take() { return std::move(reads_); }

 private:
  std::optional<uint32_t> Attributes(const std::string& path) {
    std::optional<uint32_t> attributes = fs_.Attributes(path);
    reads_.attributes.emplace_back(path, attributes);
    return attributes;
  }

  platform::FileSystem& fs_;
  CarriedReads reads_;
};

// A program's version resource. The file is looked up before it is read: a
// change in between leaves the older stamp with the resource, which is then
// read afresh.
std::optional<KeptResource> ReadResource(platform::FileSystem& fs, const std::string& path) {
  const std::optional<platform::DirEntry> file = fs.FindFirst(path);
  if (!file || file->isDirectory) return std::nullopt;
  return KeptResource{path, platform::ReadVersionResource(path), *file};
}

// Reads a program's version resource on a thread of its own; where no
// thread can be started, Get reads it on the spot.
class ResourceAhead {
 public:
  ResourceAhead(platform::FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {
    try {
      pending_ = std::async(std::launch::async, [this] { return ReadResource(fs_, path_); });
    } catch (...) {
      // Read by Get instead.
    }
  }
  // Waits for the read, also when its result is not wanted.
  ~ResourceAhead() {
    if (pending_.valid()) pending_.wait();
  }
  ResourceAhead(const ResourceAhead&) = delete;
  ResourceAhead& operator=(const ResourceAhead&) = delete;

  std::optional<KeptResource> Get() {
    if (!pending_.valid()) return ReadResource(fs_, path_);
    try {
      return pending_.get();
    } catch (...) {
      return std::nullopt;  // the start reads it itself
    }
  }

 private:
  platform::FileSystem& fs_;
  const std::string path_;
  std::future<std::optional<KeptResource>> pending_;
};

// The settings file beside the launcher, its first place.
CarriedReads SettingsReads(platform::FileSystem& fs) {
  Recorder reads(fs);
  const std::string exe = platform::ExecutablePath();
  const std::string own = exe.empty() ? std::string() : ChangeFileExt(exe, ".ini");
  if (!own.empty() && reads.IsFile(own)) reads.Text(own, kMaxIniFileBytes);
  return reads.Take();
}

// The start image in the launcher's folder.
CarriedReads StartImageReads(platform::FileSystem& fs, const std::string& app) {
  Recorder reads(fs);
  if (reads.IsFolder(app)) reads.IsFile(app + kStartImageName);
  return reads.Take();
}

// A slot's folder; in a version slot its program, the program's marker and
// version file, and its version resource, as the choice of the program and
// the cache check look at them.
CarriedReads SlotReads(platform::FileSystem& fs, const std::string& app, int slot) {
  Recorder reads(fs);
  const std::string folder = app + GetSlotFolderName(slot);
  if (!reads.IsFolder(folder) || slot < kSlotVersionA || slot > kSlotVersionC) return reads.Take();
  const std::string exe = folder + GetProgramExeName(slot);
  if (!reads.IsFile(exe)) return reads.Take();
  // The program's version resource is read while its version file and its
  // marker are looked up: on a share the read then waits for neither.
  ResourceAhead resource(fs, exe);
  for (const char* name : kVersionFileNames) {
    if (reads.IsFile(folder + name)) {
      reads.Entry(folder + name);
      break;
    }
  }
  // The version of a program that is ignored is not kept.
  if (!reads.IsFile(folder + kIgnoreMarkerName)) reads.Keep(resource.Get());
  return reads.Take();
}

// Runs `reads` for each of `parts` on a thread of the pool; a part whose
// reads fail stays empty, and the start asks for it itself.
template <typename Reads>
void Begin(platform::WorkerPool& pool, std::vector<CarriedReads>& parts, const Reads& reads) {
  for (size_t i = 0; i < parts.size(); ++i) {
    pool.Submit([&parts, reads, i] {
      try {
        parts[i] = reads(i);
      } catch (...) {
        parts[i] = {};
      }
    });
  }
}

}  // namespace

EarlyReads::EarlyReads() {
  platform::FileSystem& fs = platform::Fs();
  const std::string app = GetAppFolder();
  // Without the launcher's folder the start looks at no place of the
  // installation.
  if (app.empty()) return;
  static constexpr int kSlots[] = {kSlotVersionA, kSlotVersionB, kSlotVersionC, kSlotZelvat,
                                   kSlotZj};
  try {
    window_.parts.resize(2);
    window_.pool = std::make_unique<platform::WorkerPool>(2, 2);
    Begin(*window_.pool, window_.parts, [&fs, app](size_t part) {
      return part == 0 ? SettingsReads(fs) : StartImageReads(fs, app);
    });
    start_.parts.resize(std::size(kSlots));
    start_.pool = std::make_unique<platform::WorkerPool>(static_cast<int>(std::size(kSlots)),
                                                         std::size(kSlots));
    Begin(*start_.pool, start_.parts,
          [&fs, app](size_t part) { return SlotReads(fs, app, kSlots[part]); });
  } catch (...) {
    // No memory for the groups: the start reads everything itself.
  }
}

EarlyReads::~EarlyReads() = default;

CarriedReads EarlyReads::Group::Take() {
  if (!pool) return {};
  pool->Wait();
  CarriedReads reads;
  for (CarriedReads& part : parts) reads.Add(std::move(part));
  parts.clear();
  pool.reset();
  return reads;
}

CarriedReads EarlyReads::TakeForWindow() { return window_.Take(); }

CarriedReads EarlyReads::TakeForStart() { return start_.Take(); }
