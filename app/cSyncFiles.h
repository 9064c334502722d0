// The folder synchroniser: mirrors a source folder tree into a target folder
// (the cache folder), copying what is missing or differs, deleting what has
// no counterpart in the source, retrying failed copies, and recording every
// step in the protocol file of the target folder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/SyncProgress.h"
#include "app/cListingsAhead.h"
#include "platform/filesystem.h"

class cCopyWindow;

/// Whether two packed DOS date-times count as the same time stamp: equal or
/// one two-second step apart in packed form.
bool IsSameFileTime(uint32_t a, uint32_t b);

/// Whether the synchroniser leaves a source entry of this name out: blank
/// names and the folder's own links "." and "..".
bool IsSkippedSourceName(const std::string& name);

/// The subfolders of the listed source folder `folder` (with trailing
/// backslash) that the walk enters, as full paths, in listing order.
std::vector<std::string> SubfoldersToWalk(const std::string& folder,
                                          const std::vector<platform::DirEntry>& entries);

/// Whether a name is one of the cache's own files: the protocol, the lock
/// file and the information file. A source file of such a name at the top
/// of the source is not copied, since it would take the place of the run's
/// own file there.
bool IsCacheFileName(const std::string& name);

/// The names of a source folder's entries, letter case ignored, to tell
/// which entries of the target folder stand for a source entry spelt in
/// other letter case.
class SourceNamesIgnoringCase {
 public:
  explicit SourceNamesIgnoringCase(const std::vector<platform::DirEntry>& sourceEntries);

  /// Whether `entry` of the target folder `targetFolder` (with trailing
  /// backslash) is the entry of a source name that differs from its name
  /// only in letter case: the target's file system leads both names to the
  /// same entry, as one that ignores letter case does. False when they lead
  /// to two entries (a case-sensitive target) or no source name matches.
  bool Spells(const std::string& targetFolder, const platform::DirEntry& entry) const;

 private:
  std::unordered_multimap<std::string, std::string> names_;  // folded name -> name
};

/// Copies a run keeps in flight unless told otherwise: from a source on
/// a network, where each copy mostly waits for round trips, and from a
/// local one, where more copies at once only compete for the processor and
/// the disk.
inline constexpr int kNetworkFilesInFlight = 16;
inline constexpr int kLocalFilesInFlight = 2;

/// One run of the synchroniser: create, Reset, Synchronize, read the counts.
/// The walk, the protocol and the progress display stay on the calling
/// thread; the first copy attempts of files run on worker threads, and
/// their results are taken in walk order, so that the protocol, the
/// counters and the lists are those of a run that copies one file after
/// the other. The listings of source folders the walk will enter next are
/// read ahead on worker threads as well (see cListingsAhead).
class cSyncFiles {
 public:
  /// A source path and a target path (full paths). Kept as a pair so that
  /// names holding a TAB or a line break come back unchanged.
  using PathPair = std::pair<std::string, std::string>;

  cSyncFiles() = default;

  /// Clears the lists and counters and sets the progress display (nullptr:
  /// no progress display, no message pump, error box via ShowMessageBox).
  void Reset(SyncProgress* statusLabel);

  /// How many first copy attempts may be in flight at once; 1 copies one
  /// file after the other on the calling thread; 0 (the default) chooses by
  /// the source: kNetworkFilesInFlight on a network file system, else
  /// kLocalFilesInFlight. Kept by Reset.
  void SetFilesInFlight(int count) { FilesInFlight = count; }

  /// The files and bytes of the source tree. When set (files above 0), a
  /// run reports to the progress display's SetTransfer how many of them
  /// are done, in walk order: a file when it needed no copy or when its
  /// first copy attempt ended. Kept by Reset.
  void SetTransferTotal(int64_t files, int64_t bytes);

  /// How many source folder listings may be read ahead of the walk; 0 lists
  /// each folder when the walk enters it. A run with one file in flight
  /// reads none ahead either: it stays wholly on the calling thread. Kept
  /// by Reset.
  void SetListingsAhead(int count) { ListingsAhead = count; }

  /// Source listings made before the run (by a survey of the source) for
  /// the walk to take where their folders are still the same; they are
  /// taken out as the walk uses them. `given` must outlive the runs;
  /// nullptr (the default) gives none. Kept by Reset.
  void SetGivenListings(GivenListings* given) { Given = given; }

  /// One complete run from `sourceFolder` into `targetFolder` (full paths;
  /// trailing backslash optional). Returns true when no file is left on the
  /// retry list and every source folder could be listed. Raises only when
  /// deleting the old protocol file raises.
  bool Synchronize(const std::string& sourceFolder, const std::string& targetFolder,
                   bool writeProtocol);

  /// Source files met in the run.
  int32_t GetFileCount() const { return FileCount; }
  /// Files copied successfully, in whichever attempt.
  int32_t GetUpdatedCount() const { return UpdatedFileCount; }

  /// The summary block of the last run as written to the protocol (also
  /// when no protocol is written); empty before a run ends.
  const std::vector<std::string>& GetSummaryLines() const { return SummaryLines; }
  /// Files still on the retry list.
  const std::vector<PathPair>& GetFailedFiles() const { return FailedFiles; }
  /// Target subfolders whose creation failed.
  const std::vector<PathPair>& GetMissingFolders() const { return MissingFolders; }
  /// Source folders that could not be listed, with their target folders
  /// (left untouched).
  const std::vector<PathPair>& GetUnreadFolders() const { return UnreadFolders; }

 private:
  void SyncFolder(const std::string& sourceFolder, const std::string& targetFolder);
  // `existing` is the target's entry of the same name, from the target
  // listing made when the walk entered the folder.
  void SyncSubfolder(const std::string& s, const std::string& t, const platform::DirEntry& source,
                     std::optional<platform::DirEntry> existing);
  void SyncFile(const std::string& s, const std::string& t, const platform::DirEntry& source,
                std::optional<platform::DirEntry> existing);
  void RemoveSurplus(const std::string& t, const std::vector<platform::DirEntry>& sourceEntries,
                     const std::vector<platform::DirEntry>& targetEntries,
                     const std::vector<bool>& claimed);
  bool RetryFailedFiles();
  bool CopyThird(const std::string& src, const std::string& dst);
  // Hands a step to the copy window during the walk, so that it follows the
  // results of the copies before it; runs it at once otherwise.
  void InWalkOrder(std::function<void()> step);
  // Shows progress in walk order; ShowProgressNow at once, with the count
  // of files met that the walk had reached.
  void ShowProgress(const std::string& name);
  void ShowProgressNow(const std::string& name, int32_t fileCount);
  // Writes a protocol line in walk order; AppendProtocolLine at once.
  void WriteProtocolLine(const std::string& line);
  void AppendProtocolLine(const std::string& line);
  // Counts a source file as done for the progress display; CountDoneNow at
  // once.
  void CountDone(uint64_t bytes);
  void CountDoneNow(uint64_t bytes);
  // Whether files and bytes done go to a progress display.
  bool ShowsTransfer() const { return StatusLabel && Transfer.filesTotal > 0; }
  void ReportError(const std::string& message);
  void ProcessMessages();

  bool WriteProtocol = false;
  bool ErrorShown = false;
  std::string ProtocolFolder;
  SyncProgress* StatusLabel = nullptr;
  int32_t FolderCount = 0;
  int32_t CreatedFolderCount = 0;
  int32_t DeletedFolderCount = 0;
  int32_t FileCount = 0;
  int32_t UpdatedFileCount = 0;
  int32_t DeletedFileCount = 0;
  std::vector<PathPair> MissingFolders;
  std::vector<PathPair> FailedFiles;
  std::vector<PathPair> UnreadFolders;
  int32_t LastShownUpdatedCount = 0;
  int FilesInFlight = 0;
  TransferProgress Transfer;  // totals set by SetTransferTotal
  int ListingsAhead = kDefaultListingsAhead;
  GivenListings* Given = nullptr;
  cCopyWindow* Window = nullptr;  // during the walk
  cListingsAhead* Ahead = nullptr;  // during the walk
  // The protocol file, opened at its first line and kept open for the run.
  std::unique_ptr<platform::AppendFile> Protocol;

  std::string ProtocolPath;                  // the protocol file of this run
  std::string SourceTop;                     // the source folder of this run, with backslash
  std::unordered_set<uint64_t> OpenFolders;  // folders on the way down to the current one
  std::vector<std::string> SummaryLines;
};
