#include "app/mCacheUpdate.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/cSyncFiles.h"
#include "app/mApp.h"
#include "app/mCache.h"
#include "app/mTreeSurvey.h"
#include "platform/filesystem.h"
#include "platform/locale.h"
#include "support/uConvert.h"
#include "support/uFiles.h"
#include "support/uReadMemo.h"
#include "support/uStrings.h"
#include "support/uSystem.h"

namespace {

// Shell operations on the cache: silent, no questions, no error dialog; the
// folder content is given by one "*.*" source.
constexpr unsigned kQuietFlags = platform::kFofSilent | platform::kFofNoConfirmation |
                                 platform::kFofNoConfirmMkdir | platform::kFofNoErrorUi;
constexpr unsigned kQuietContentFlags = kQuietFlags | platform::kFofMultiDestFiles;

const char* const kStatusClearing = "Lokaler Cache wird bereinigt...";
const char* const kStatusReloading = "Lokaler Cache wird neu geladen...";
const char* const kStatusUpdating = "Lokaler Cache wird aktualisiert...";
const char* const kStatusRepeating = "Lokaler Cache wiederholt aktualisieren...";
const char* const kOperationRecreate = "Cache gesamthaft neu kopieren";
const char* const kOperationSynchronize = "Cache abgleichen";

// The outcome of the update reasons: the line of the first reason that
// applies (empty when none does), or that the program may not run from the
// cache at all.
struct ReasonCheck {
  std::string line;
  bool versionTooOld = false;
};

double ProgramVersionNumber(const std::string& exePath) {
  return VersionToNumber(GetProgramVersionText(exePath), true);
}

// Tests the update reasons in their order; the first that applies ends the
// test. A lock file left over is deleted as soon as it is found.
ReasonCheck FindUpdateReason(const std::string& programPath, const std::string& cache,
                             const std::string& cacheCopy) {
  if (!FileExists(cacheCopy)) return {"Update notwendig, da EXE '" + cacheCopy + "' fehlt."};

  const std::string lockFile = GetLockFilePath(cache);
  if (!lockFile.empty() && FileExists(lockFile)) {
    DeleteLockFile(cache);
    return {"Update notwendig, da Lock-File '" + lockFile + "' noch vorhanden ist."};
  }

  if (HasSwitch("/updatecache"))
    return {"Update notwendig, da Parameter '/updatecache' enthalten."};

  // A program without a version file gives no size to compare.
  const int32_t ownSize = FindFileSize(GetVersionFilePath(programPath));
  if (ownSize > 0) {
    const int32_t copySize = FindFileSize(GetVersionFilePath(cacheCopy));
    if (ownSize != copySize)
      return {"Update notwendig, da Versionsdateien unterschiedlich gross sind: " +
              std::to_string(ownSize) + " <> " + std::to_string(copySize)};
  }

  const double ownVersion = ProgramVersionNumber(programPath);
  if (ownVersion == 0 || ownVersion < kMinimumCacheVersion) return {"", true};
  const double copyVersion = ProgramVersionNumber(cacheCopy);
  if (copyVersion == 0 || copyVersion != ownVersion)
    return {"Update notwendig, da Versionen der EXE unterschiedlich sind: " +
            FloatToText(ownVersion) + " <> " + FloatToText(copyVersion)};
  return {};
}

// The identity of an existing folder (trailing backslashes allowed); 0 when
// it is unknown, as for a drive root.
uint64_t FolderId(const std::string& folder) {
  const std::optional<platform::DirEntry> entry =
      platform::Fs().FindFirst(WithoutTrailingBackslashes(folder));
  return entry && entry->isDirectory ? entry->fileId : 0;
}

// Whether `folder` is `outer` or lies below it. Folders are compared by
// identity, so that a link or another drive letter for the same folder is
// seen through.
bool IsSameOrInside(const std::string& folder, const std::string& outer) {
  const uint64_t outerId = FolderId(outer);
  if (outerId == 0) return false;
  std::string path = folder;
  while (!path.empty()) {
    if (FolderId(path) == outerId) return true;
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    const std::string parent = ExtractFilePath(trimmed);
    if (parent.size() >= path.size()) break;
    path = parent;
  }
  return false;
}

// How many passes an update run makes at most while its source keeps
// changing under it.
constexpr int kMaxPasses = 3;

// The program file and its version file as a look sees them (nullopt for
// a file that is missing).
struct ProgramFiles {
  std::string programPath;
  std::optional<SourceFileState> program;
  std::optional<SourceFileState> versionFile;
  bool operator==(const ProgramFiles&) const = default;
};

std::optional<SourceFileState> FileStateOf(const std::string& path) {
  if (path.empty()) return std::nullopt;
  const std::optional<platform::DirEntry> entry = platform::Fs().FindFirst(path);
  if (!entry || entry->isDirectory) return std::nullopt;
  return SourceFileState{entry->size, entry->lastWriteNs};
}

ProgramFiles ProgramFilesNow(const std::string& programPath) {
  return {programPath, FileStateOf(programPath), FileStateOf(GetVersionFilePath(programPath))};
}

// The files of a comparison that changed since the previous one, where
// they differed as well: files that others keep writing. Empty unless
// every difference is such a file.
std::vector<std::string> EverChangingFiles(const TreeComparison& now,
                                           const std::map<std::string, SourceFileState>& before) {
  if (!now.complete || now.differences != static_cast<int64_t>(now.differing.size())) return {};
  std::vector<std::string> changing;
  for (const DifferingFile& file : now.differing) {
    const auto at = before.find(file.path);
    if (at == before.end() || at->second == file.state) return {};
    changing.push_back(file.path);
  }
  return changing;
}

// How often the recreation's copy reports its progress.
constexpr std::chrono::milliseconds kTransferInterval(50);

// The totals of a surveyed source for the progress display; none (0 files)
// when the source could not be surveyed.
TransferProgress TotalsOf(const std::optional<TreeSurvey>& survey) {
  TransferProgress total;
  if (survey) {
    total.filesTotal = survey->files;
    total.bytesTotal = survey->bytes;
  }
  return total;
}

// Runs one step of copying or synchronising; an exception inside it counts
// as failure like a false result.
bool Succeeds(const std::function<bool()>& step) {
  try {
    return step();
  } catch (...) {
    return false;
  }
}

// Sets CacheUpdating and the cursor back when the update run ends, however
// it ends.
class UpdatingScope {
 public:
  explicit UpdatingScope(CacheWindow& window) : window_(window) {
    window_.SetCacheUpdating(true);
    window_.SetBusyCursor(true);
  }
  ~UpdatingScope() {
    window_.SetCacheUpdating(false);
    window_.SetBusyCursor(false);
  }
  UpdatingScope(const UpdatingScope&) = delete;
  UpdatingScope& operator=(const UpdatingScope&) = delete;

 private:
  CacheWindow& window_;
};

// Compares the cache with the source after a pass, and synchronises again
// while they differ, at most up to kMaxPasses passes in all. A folder that
// cannot be listed counts as a difference. Files that changed between
// every two looks, while the program and its version file stayed as they
// were at `program`, are taken as copied and named in the protocol.
// Returns whether the cache matches (so taken) after the last pass.
bool SettleCache(CacheWindow& window, const std::string& source, const std::string& cache,
                 uint64_t cacheId, const ProgramFiles& program, bool writeProtocol,
                 std::string& fileSummary) {
  const std::string protocol = GetProtocolFilePath(cache);
  const auto note = [&](const std::string& line) {
    if (writeProtocol) AppendLogLine(protocol, line);
  };
  std::map<std::string, SourceFileState> differedBefore;
  for (int pass = 2;; ++pass) {
    const TreeComparison now = CompareTrees(source, cache, cacheId);
    if (now.Matches()) return true;
    if (ProgramFilesNow(program.programPath) == program) {
      const std::vector<std::string> changing = EverChangingFiles(now, differedBefore);
      if (!changing.empty()) {
        for (const std::string& file : changing)
          note("Datei wird laufend geändert und bleibt im zuletzt kopierten Stand: " + file);
        return true;
      }
    }
    differedBefore.clear();
    for (const DifferingFile& file : now.differing) differedBefore.emplace(file.path, file.state);
    if (pass > kMaxPasses) {
      note("Quellordner ändert sich weiterhin: Aktualisierung fehlgeschlagen.");
      return false;
    }
    window.SetStatus(kStatusUpdating);
    fileSummary.clear();
    TransferProgress total;
    total.filesTotal = now.files;
    total.bytesTotal = now.bytes;
    const bool synchronized = Succeeds([&] {
      return SynchronizeCache(window, source, cache, writeProtocol, fileSummary, total);
    });
    // The synchroniser starts a new protocol; the line goes after it.
    note("Quellordner während der Aktualisierung geändert: erneut abgeglichen (Durchgang " +
         std::to_string(pass) + " von " + std::to_string(kMaxPasses) + ").");
    if (!synchronized) return false;
  }
}

}  // namespace

std::string CheckCache(CacheWindow& window, const std::string& programPath, bool update) {
  if (programPath.empty() || !FileExists(programPath)) return {};

  std::string result;
  std::string reasons;
  bool newFolder = false;
  std::string cache = GetCacheFolder(false);
  if (!FolderExists(cache)) {
    newFolder = true;
    cache = GetCacheFolder(true);
  }
  if (FolderExists(cache)) {
    const std::string cacheCopy = WithTrailingBackslash(cache) + ExtractFileName(programPath);
    const ReasonCheck check = FindUpdateReason(programPath, cache, cacheCopy);
    // A program too old for the cache runs from its own folder, unchanged.
    if (!check.versionTooOld) {
      if (check.line.empty()) {
        result = cacheCopy;
      } else {
        reasons = check.line + "\r\n";
        // The update run and the look at its outcome read the file system
        // itself, never what the start kept of it.
        const FreshReads fresh;
        if (update && RunCacheUpdate(window, programPath, newFolder, true) && FileExists(cacheCopy))
          result = cacheCopy;
      }
    }
  }
  // Every check leaves its mark in the protocol: the reason followed by an
  // empty line, or one empty line.
  if (!cache.empty()) AppendLogLine(GetProtocolFilePath(cache), reasons);
  return result;
}

bool RunCacheUpdate(CacheWindow& window, const std::string& programPath, bool recreate,
                    bool writeProtocol) {
  bool result = false;
  std::string fileSummary;
  const std::string startTime = platform::NowText();
  UpdatingScope updating(window);

  const std::string source = WithTrailingBackslash(ExtractFilePath(programPath));
  if (!FolderExists(source)) return false;
  std::string cache = GetCacheFolder(true);
  if (!FolderExists(cache)) return false;
  cache = WithTrailingBackslash(cache);
  // A program folder that is the cache folder or lies inside it (a launcher
  // started from its own cache) would be deleted by its own update.
  if (IsSameOrInside(source, cache)) return false;

  // The old cache copy must go first: a copy that cannot be deleted is most
  // likely running, and then the cache is left alone.
  const std::string cacheCopy = cache + ExtractFileName(programPath);
  if (FileExists(cacheCopy)) {
    if (!FileOperation(platform::kFoDelete, kQuietFlags, cacheCopy, "") || FileExists(cacheCopy))
      return false;
  }

  // The program and its version file as they were when the run began: a
  // file that never stops changing is taken as copied only while these two
  // stay as they were.
  const ProgramFiles program = ProgramFilesNow(programPath);

  // What the source looks like before anything is copied: its files and
  // bytes are the totals of the progress display. A synchronisation walks
  // the listings of this look where their folders are still the same,
  // instead of listing them again: a file that changes after this look
  // differs from its copy in the comparison after the pass, and the source
  // is synchronised once more.
  const uint64_t cacheId = FolderId(cache);
  GivenListings sourceListings;
  const std::optional<TreeSurvey> sourceBefore =
      SurveyTree(source, cacheId, recreate ? nullptr : &sourceListings);
  const TransferProgress total = TotalsOf(sourceBefore);

  bool failed = false;
  std::string operation;
  GivenListings* given = &sourceListings;
  const auto synchronize = [&] {
    // Only the first run takes the listings; a repetition lists anew.
    GivenListings* const listings = std::exchange(given, nullptr);
    return SynchronizeCache(window, source, cache, writeProtocol, fileSummary, total, listings);
  };
  if (recreate) {
    window.SetStatus(kStatusClearing);
    window.ProcessMessages();
    result = true;
    fileSummary = "Alle";
    // Leftovers that cannot be deleted make the run unsuccessful; only an
    // exception makes it fail and keeps the lock file.
    try {
      if (!FileOperation(platform::kFoDelete, kQuietContentFlags, cache + "*.*", ""))
        result = false;
    } catch (...) {
      failed = true;
      result = false;
    }
    operation = kOperationRecreate;
    WriteLockFile(cache, operation);
    window.ProcessMessages();
    window.SetStatus(kStatusReloading);
    window.ProcessMessages();
    window.SetTransfer(total);
    // The copy reports its files and bytes, which also keeps the window
    // responsive meanwhile.
    const platform::ShellCopyWatch watch(
        [&](const platform::CopyTally& tally) {
          TransferProgress now = total;
          now.filesDone = static_cast<int64_t>(tally.files);
          now.bytesDone = static_cast<int64_t>(tally.bytes);
          window.SetTransfer(now);
        },
        kTransferInterval);
    if (!Succeeds([&] { return CopyFolderContents(source, cache); })) {
      failed = true;
      result = false;
    }
  } else {
    result = true;
    window.SetStatus(kStatusUpdating);
    operation = kOperationSynchronize;
    WriteLockFile(cache, operation);
    window.ProcessMessages();
    if (!Succeeds(synchronize)) {
      failed = true;
      result = false;
    }
    // One repetition; its outcome replaces the first one's.
    if (failed) {
      window.SetStatus(kStatusRepeating);
      window.ProcessMessages();
      fileSummary.clear();
      result = Succeeds(synchronize);
      failed = !result;
    }
  }

  // An administrator may put a new version on the server while it is being
  // copied, or take a folder away for a moment: a cache of half old and
  // half new files must not pass for a good one. After the last pass the
  // cache must match the source as it is then; while it does not, the
  // source is synchronised again.
  if (!failed && result) {
    if (!SettleCache(window, source, cache, cacheId, program, writeProtocol, fileSummary)) {
      failed = true;
      result = false;
    }
  }

  // A failed run leaves the lock file for the next check to find.
  if (!failed) DeleteLockFile(cache);
  WriteInfoFile(cache, startTime, operation, fileSummary, failed);
  window.ProcessMessages();

  // A cache that still shows a reason for an update counts as not updated.
  if (result && CheckCache(window, programPath, false).empty()) result = false;
  window.SetStatus("");
  return result;
}

bool CopyFolderContents(const std::string& source, const std::string& cache) {
  return FileOperation(platform::kFoCopy, kQuietContentFlags, WithTrailingBackslash(source) + "*.*",
                       cache);
}

bool SynchronizeCache(CacheWindow& window, const std::string& source, const std::string& cache,
                      bool writeProtocol, std::string& fileSummary, const TransferProgress& total,
                      GivenListings* given) {
  cSyncFiles sync;
  // The synchroniser's progress goes to the window's status line and its
  // progress bar.
  sync.Reset(&window);
  sync.SetGivenListings(given);
  sync.SetTransferTotal(total.filesTotal, total.bytesTotal);
  const bool ok = sync.Synchronize(source, cache, writeProtocol);
  fileSummary =
      std::to_string(sync.GetUpdatedCount()) + " von " + std::to_string(sync.GetFileCount());
  return ok;
}

std::string CacheCommandVerb(bool recreate) { return recreate ? "neu erstellt" : "aktualisiert"; }

std::string CacheCommandSuccessText(bool recreate) {
  return "Lokaler Cache wurde erfolgreich " + CacheCommandVerb(recreate) + ".";
}

std::string CacheCommandFailureText(bool recreate) {
  return "Lokaler Cache konnte nicht " + CacheCommandVerb(recreate) + " werden.\r\n" +
         "Versichern Sie sich, dass keine Fehlermeldung mehr geöffnet ist und probieren Sie es "
         "erneut. Tritt der Fehler erneut auf, wenden Sie sich an den IT-Support Ihrer Schule.";
}

std::string CacheReloadStatusText(bool recreate) {
  return "Cache erfolgreich " + CacheCommandVerb(recreate) + ".";
}
