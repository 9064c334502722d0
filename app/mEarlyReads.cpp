#include "app/mEarlyReads.h"

#include <exception>
#include <initializer_list>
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
  // The file is looked up before it is read: a change in between leaves
  // the older stamp with the resource, which is then read afresh.
  void Resource(const std::string& path) {
    const std::optional<platform::DirEntry> file = fs_.FindFirst(path);
    if (!file || file->isDirectory) return;
    reads_.resources.push_back({path, platform::ReadVersionResource(path), *file});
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
  for (const char* name : kVersionFileNames) {
    if (reads.IsFile(folder + name)) {
      reads.Entry(folder + name);
      break;
    }
  }
  // A program that is ignored is not asked for its version.
  if (!reads.IsFile(folder + kIgnoreMarkerName)) reads.Resource(exe);
  return reads.Take();
}

// The outcome of a group of reads, once; nothing when one of them failed.
template <typename Future>
CarriedReads Outcome(Future& reads) {
  if (!reads.valid()) return {};
  try {
    CarriedReads outcome = reads.get();
    reads = Future();
    return outcome;
  } catch (...) {
    reads = Future();
    return {};
  }
}

}  // namespace

EarlyReads::EarlyReads() {
  platform::FileSystem& fs = platform::Fs();
  const std::string app = GetAppFolder();
  // Without the launcher's folder the start looks at no place of the
  // installation.
  if (app.empty()) return;
  try {
    window_ = std::async(std::launch::async, [&fs, app] {
      std::future<CarriedReads> image = std::async(std::launch::async, StartImageReads, std::ref(fs), app);
      CarriedReads reads = SettingsReads(fs);
      reads.Add(image.get());
      return reads;
    });
    start_ = std::async(std::launch::async, [&fs, app] {
      std::vector<std::future<CarriedReads>> slots;
      for (int slot : {kSlotVersionA, kSlotVersionB, kSlotVersionC, kSlotZelvat, kSlotZj})
        slots.push_back(std::async(std::launch::async, SlotReads, std::ref(fs), app, slot));
      CarriedReads reads;
      for (std::future<CarriedReads>& slot : slots) reads.Add(slot.get());
      return reads;
    });
  } catch (...) {
    // No thread to be had: the start reads everything itself.
  }
}

EarlyReads::~EarlyReads() = default;

CarriedReads EarlyReads::TakeForWindow() { return Outcome(window_); }

CarriedReads EarlyReads::TakeForStart() { return Outcome(start_); }
