// The cache check that runs before every start while the cache is on, and
// the update run that recreates or synchronises the cache folder from the
// program's folder. They talk to the window that runs them only through
// CacheWindow, so that they run without a widget; the launcher form
// implements it.
#pragma once

#include <string>

#include "app/SyncProgress.h"

class GivenListings;

/// What the cache check and the update run need from the window that runs
/// them: the synchroniser's progress display and message pump, plus the
/// status line, the hourglass and the window's CacheUpdating flag. The
/// files and bytes done (SetTransfer) are shown during an update run only.
class CacheWindow : public SyncProgress {
 public:
  /// Sets the status line; pumps messages when the text changed.
  virtual void SetStatus(const std::string& text) = 0;
  /// Shows the hourglass cursor (true) or returns to the default (false).
  virtual void SetBusyCursor(bool busy) = 0;
  /// Sets the window's CacheUpdating flag.
  virtual void SetCacheUpdating(bool updating) = 0;
  /// Shows the files and bytes done (also during a long copy that reports
  /// nothing else, so it processes messages as the window needs them).
  void SetTransfer(const TransferProgress& progress) override = 0;
};

/// The oldest program version that may run from the cache (2011.10.1).
inline constexpr double kMinimumCacheVersion = 2011.010001;

/// Compares the cache folder with the folder of `programPath` and, with
/// `update`, runs an update when a reason for one is found (a recreation
/// when the cache folder had to be created). The reason found, or an empty
/// line, is appended to the cache's protocol file. Returns the full path of
/// the cache copy of the program when it can be started; the empty text
/// when the program is missing, the cache folder cannot be made, the
/// program's version is 0 or below the minimum, an update is needed but
/// `update` is false, or the update failed. Exceptions of the update run's
/// unguarded steps pass on.
std::string CheckCache(CacheWindow& window, const std::string& programPath, bool update);

/// One update run of the cache folder from the folder of `programPath`: a
/// recreation (clear and copy everything) or a synchronisation (repeated
/// once on failure), between writing the lock file and writing the
/// information file, followed by a cache check without update. Returns true
/// when the run succeeded and the check found no reason left; false when a
/// folder is missing, the program's folder is the cache folder or lies inside
/// it, or the old cache copy cannot be deleted (in these cases nothing is
/// written), when clearing, copying or synchronising failed (exceptions
/// there count as failure), or when the check still finds a reason.
/// CacheUpdating and the cursor are set back also when it raises.
bool RunCacheUpdate(CacheWindow& window, const std::string& programPath, bool recreate,
                    bool writeProtocol);

/// Copies every file and subfolder of `source` into `cache`, overwriting
/// without asking. Returns true when the shell reports success; raises when
/// the shell operation raises.
bool CopyFolderContents(const std::string& source, const std::string& cache);

/// One synchroniser run from `source` into `cache`, its progress shown in
/// the window's status line and, with the totals of `total` (files above
/// 0), as files and bytes done; the walk takes the source listings of
/// `given` where their folders are still the same. Sets `fileSummary` to
/// "<updated> von <count>". Returns whether the synchroniser succeeded;
/// when it raises, the exception passes on and `fileSummary` stays
/// unchanged.
bool SynchronizeCache(CacheWindow& window, const std::string& source, const std::string& cache,
                      bool writeProtocol, std::string& fileSummary,
                      const TransferProgress& total = {}, GivenListings* given = nullptr);

/// "neu erstellt" for a recreation, "aktualisiert" for a synchronisation.
std::string CacheCommandVerb(bool recreate);

/// The message of a manual cache command that succeeded.
std::string CacheCommandSuccessText(bool recreate);

/// The message of a manual cache command that failed: what failed, a line
/// break, and what the user can do.
std::string CacheCommandFailureText(bool recreate);

/// The status line after a successful reload, before the start follows.
std::string CacheReloadStatusText(bool recreate);
