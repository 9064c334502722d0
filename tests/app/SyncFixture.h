// Shared fixture of the synchroniser tests: a source and a target folder on
// drive Q:, a fixed clock, a progress display that records what it is
// asked to show, and helpers to read the protocol and compare trees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/cSyncFiles.h"
#include "testing/FixedLocale.h"
#include "testing/TempDir.h"

namespace sync_testing {

namespace fs = std::filesystem;

/// Records captions, pump calls and error boxes; runs a hook on each pump.
class RecordingProgress : public SyncProgress {
 public:
  struct Box {
    std::string text;
    uint32_t flags;
    std::string caption;
  };
  void SetCaption(const std::string& caption) override { captions.push_back(caption); }
  void ProcessMessages() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  void ShowError(const std::string& text, uint32_t flags, const std::string& caption) override {
    boxes.push_back({text, flags, caption});
  }

  std::vector<std::string> captions;
  std::vector<Box> boxes;
  int pumps = 0;
  std::function<void(int)> onPump;
};

/// A host time stamp for a time in UTC.
inline fs::file_time_type UtcTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(timegm(&tm)));
}

/// A host time stamp that the system shows as the given local date and
/// time. File times are shown with the offset local time has now (TZ is
/// Europe/Berlin in tests), whatever the offset at their date was.
inline fs::file_time_type LocalTime(int year, int month, int day, int hour, int minute,
                                    int second) {
  const std::time_t now = std::time(nullptr);
  std::tm nowTm{};
  localtime_r(&now, &nowTm);
  return UtcTime(year, month, day, hour, minute, second) - std::chrono::seconds(nowTm.tm_gmtoff);
}

/// Everything a run shows to a user or a test, to compare runs made in
/// different ways (copies in flight, listings read ahead).
struct RunRecord {
  bool result = false;
  std::string protocol;
  int32_t files = 0, updated = 0;
  std::vector<std::string> summary;
  std::vector<cSyncFiles::PathPair> failed, missing, unread;
  std::vector<std::string> captions, boxes;
  int pumps = 0;
  std::map<std::string, std::string> target;
};

/// Compares every part of two records, each on its own.
inline void ExpectSameRecord(const RunRecord& actual, const RunRecord& expected) {
  EXPECT_EQ(actual.result, expected.result);
  EXPECT_EQ(actual.protocol, expected.protocol);
  EXPECT_EQ(actual.files, expected.files);
  EXPECT_EQ(actual.updated, expected.updated);
  EXPECT_EQ(actual.summary, expected.summary);
  EXPECT_EQ(actual.failed, expected.failed);
  EXPECT_EQ(actual.missing, expected.missing);
  EXPECT_EQ(actual.unread, expected.unread);
  EXPECT_EQ(actual.captions, expected.captions);
  EXPECT_EQ(actual.boxes, expected.boxes);
  EXPECT_EQ(actual.pumps, expected.pumps);
  EXPECT_EQ(actual.target, expected.target);
}

class SyncTest : public ::testing::Test {
 protected:
  const std::string kSrc = "Q:\\src";
  const std::string kDst = "Q:\\dst";

  SyncTest() {
    root_.MakeDir("src");
    root_.MakeDir("dst");
  }

  /// Host path below the temporary folder ("src/a.txt").
  std::string Host(const std::string& relative) const { return root_.host(relative); }

  /// Writes a file below the temporary folder, with a fixed time stamp so
  /// that a source and its copy compare equal.
  std::string Write(const std::string& relative, const std::string& content,
                    fs::file_time_type time = LocalTime(2025, 6, 10, 12, 0, 0)) {
    const std::string path = root_.Write(relative, content);
    fs::last_write_time(path, time);
    return path;
  }
  void MakeDir(const std::string& relative) { root_.MakeDir(relative); }

  /// One run with a fresh object, as the launcher does it.
  bool Run(bool writeProtocol = true, SyncProgress* progress = nullptr) {
    sync_ = cSyncFiles();
    sync_.Reset(progress ? progress : &progress_);
    return sync_.Synchronize(kSrc, kDst, writeProtocol);
  }

  /// The lines of the protocol file in the target.
  std::vector<std::string> Protocol() const {
    const std::string text = testing_support::ReadWholeFile(Host("dst/Cache_Protokoll.txt"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "protocol does not end with CR LF";
    return lines;
  }

  /// The walk and retry lines: everything between the header and the summary.
  std::vector<std::string> WalkLines() const {
    std::vector<std::string> lines = Protocol();
    if (lines.size() < 16) {
      ADD_FAILURE() << "protocol too short: " << lines.size() << " lines";
      return {};
    }
    return {lines.begin() + 3, lines.end() - 13};
  }
  std::multiset<std::string> WalkLineSet() const {
    const std::vector<std::string> lines = WalkLines();
    return {lines.begin(), lines.end()};
  }

  /// The value after `label` in the summary ("Fehlende Dateien: ").
  std::string Summary(const std::string& label) const {
    for (const std::string& line : sync_.GetSummaryLines())
      if (line.rfind(label, 0) == 0) return line.substr(label.size());
    ADD_FAILURE() << "no summary line " << label;
    return {};
  }
  std::string LastLine() const {
    const std::vector<std::string>& lines = sync_.GetSummaryLines();
    return lines.empty() ? "" : lines.back();
  }

  /// Every entry below a host folder: relative path -> kind, content, time and mode.
  /// Fills `r` (all but its result) from the run just made by sync_ with
  /// `progress` into dst.
  void Record(RunRecord& r, const RecordingProgress& progress) const {
    r.protocol = testing_support::ReadWholeFile(Host("dst/Cache_Protokoll.txt"));
    r.files = sync_.GetFileCount();
    r.updated = sync_.GetUpdatedCount();
    r.summary = sync_.GetSummaryLines();
    r.failed = sync_.GetFailedFiles();
    r.missing = sync_.GetMissingFolders();
    r.unread = sync_.GetUnreadFolders();
    r.captions = progress.captions;
    for (const RecordingProgress::Box& box : progress.boxes) r.boxes.push_back(box.text);
    r.pumps = progress.pumps;
    r.target = Snapshot(Host("dst"));
    r.target.erase("Cache_Protokoll.txt");  // compared as the protocol, but for its time
  }

  static std::map<std::string, std::string> Snapshot(const fs::path& top) {
    std::map<std::string, std::string> result;
    if (!fs::exists(top)) return result;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
      const fs::path& p = it->path();
      const std::string rel = p.lexically_relative(top).string();
      const fs::file_status st = fs::symlink_status(p);
      std::string value;
      if (fs::is_symlink(st)) {
        value = "link " + fs::read_symlink(p).string();
      } else if (fs::is_directory(st)) {
        value = "dir";
      } else {
        value = "file " + testing_support::ReadWholeFile(p.string()) + " " +
                std::to_string(fs::last_write_time(p).time_since_epoch().count()) + " " +
                std::to_string(static_cast<int>(st.permissions()));
      }
      result[rel] = value;
    }
    return result;
  }

  /// Whether the target mirrors the source: links in the source resolved,
  /// the protocol file at the top and marker files aside.
  void ExpectMirror(const std::string& src = "src", const std::string& dst = "dst") {
    std::map<std::string, std::string> expected = ResolvedSnapshot(Host(src));
    std::map<std::string, std::string> actual = Snapshot(Host(dst));
    actual.erase("Cache_Protokoll.txt");
    EXPECT_EQ(actual, expected);
  }

  static std::map<std::string, std::string> ResolvedSnapshot(const fs::path& top) {
    std::map<std::string, std::string> result;
    for (auto it = fs::recursive_directory_iterator(
             top, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
      const fs::path& p = it->path();
      const std::string rel = p.lexically_relative(top).string();
      if (fs::is_directory(p)) {
        result[rel] = "dir";
      } else {
        result[rel] = "file " + testing_support::ReadWholeFile(p.string()) + " " +
                      std::to_string(fs::last_write_time(p).time_since_epoch().count()) + " " +
                      std::to_string(static_cast<int>(fs::status(p).permissions()));
      }
    }
    return result;
  }

  testing_support::TempDir root_;
  testing_support::ScopedEnv drives_{"TAVELIN_DRIVES", ("Q:=" + root_.host() + ";Z:=/").c_str()};
  testing_support::FixedLocale locale_;
  RecordingProgress progress_;
  cSyncFiles sync_;
};

}  // namespace sync_testing
