// tavelin-sync SOURCE TARGET: mirrors the folder SOURCE into TARGET exactly
// as the launcher's cache update does, with the protocol file in TARGET, and
// without a window. Administrators fill a cache ahead of time with it, and
// see first with --dry-run what a run would change.

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/DryRunFileSystem.h"
#include "app/mCache.h"
#include "app/cSyncFiles.h"
#include "app/mTreeSurvey.h"
#include "platform/fsdiagnosis.h"
#include "platform/filesystem.h"
#include "platform/pathmap.h"
#include "platform/system.h"
#include "support/uFiles.h"
#include "tools/cli/CommandLine.h"

namespace {

const cli::Tool kTool = {
    "tavelin-sync",
    "Usage: tavelin-sync [--dry-run] [--quiet] SOURCE TARGET\n"
    "\n"
    "Mirrors the folder SOURCE into the folder TARGET exactly as the launcher's\n"
    "cache update does, for example to fill a cache folder ahead of time. It\n"
    "copies every file that TARGET lacks or that differs in size or time, and\n"
    "it DELETES every file and folder in TARGET, with all its contents, that\n"
    "SOURCE does not have. TARGET is made when it is missing. The run is\n"
    "recorded in the protocol file Cache_Protokoll.txt in TARGET, and the\n"
    "protocol's summary is printed. Each file that could not be copied and\n"
    "each folder that could not be read or made gets a line with the reason\n"
    "on the error output. While the run goes on, a line on the error output\n"
    "shows the files and bytes done, when that output is a terminal.\n"
    "\n"
    "Before its first change the run writes the launcher's lock file\n"
    "Cache_Sperrdatei_Tavelin_Zelvat.txt into TARGET, and removes it only\n"
    "after a run without errors, so that the launcher whose cache TARGET is\n"
    "repairs at its next start a fill that was cut short or failed. The\n"
    "launcher uses a cache folder only when it belongs to the user who starts\n"
    "it: fill a user's cache as that user (runuser -u USER -- tavelin-sync ...).\n"
    "A warning says so when TARGET is named \"Tavelin Zelvat Cache\" and the\n"
    "run is made as root or by another user than the folder's owner.\n"
    "\n"
    "TARGET is held open for the run, and every folder in it is reached from\n"
    "there without following symbolic links: a link that appears in TARGET\n"
    "during the run is never followed; it is removed as a link, and what the\n"
    "run would have done through it fails. TARGET itself must not be a\n"
    "symbolic link; give the folder it leads to instead.\n"
    "\n"
    "SOURCE and TARGET are Linux paths; both need a Windows form through the\n"
    "drive map: TAVELIN_DRIVES when it is set, else the file /etc/tavelin/drives,\n"
    "else Z:=/ (every path).\n"
    "\n"
    "Options:\n"
    "  -n, --dry-run  list what a run would do, one line each, and change\n"
    "                 nothing:\n"
    "                   copy: SOURCEFILE > TARGETFILE\n"
    "                   delete file: PATH\n"
    "                   delete link: PATH\n"
    "                   delete folder: PATH      (with all its contents)\n"
    "                   create folder: PATH\n"
    "                 No protocol and no lock file are written. The listing\n"
    "                 takes every copy and delete to succeed.\n"
    "  -q, --quiet    print no summary after a run (for cron); failures and\n"
    "                 warnings still go to the error output\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  every file was copied (with --dry-run: the listing is complete)\n"
    "  1  files could not be copied or source folders could not be read (a line\n"
    "     on the error output for each, and FEHLER: lines in the protocol); the\n"
    "     lock file stays in TARGET\n"
    "  2  wrong call: wrong options or arguments; a path without a Windows form;\n"
    "     an entry of TAVELIN_DRIVES or /etc/tavelin/drives that cannot be used;\n"
    "     SOURCE missing, not a folder or not reachable; a path that cannot be\n"
    "     resolved; SOURCE and TARGET inside each other; TARGET not a folder, a\n"
    "     symbolic link, or a folder that cannot be made or opened\n"
    "\n"
    "Example:\n"
    "  tavelin-sync --dry-run /srv/schule/Tavelin/Zelvatversion_B /var/cache/zelvat\n"
    "  tavelin-sync /srv/schule/Tavelin/Zelvatversion_B /var/cache/zelvat\n"};

// The figures of a run's progress line.
std::string ProgressLine(const TransferProgress& progress) {
  char line[160];
  std::snprintf(line, sizeof line, "%lld of %lld files, %.1f of %.1f MiB (%d %%)",
                static_cast<long long>(progress.filesDone),
                static_cast<long long>(progress.filesTotal),
                static_cast<double>(progress.bytesDone) / (1024 * 1024),
                static_cast<double>(progress.bytesTotal) / (1024 * 1024),
                static_cast<int>(TransferFraction(progress) * 100));
  return line;
}

// No window: captions, the message pump and the error box have nowhere to
// go. On a
// terminal the files and bytes done show on one line of the error output
// that rewrites itself; scripts and logs get none of it.
class ConsoleProgress : public SyncProgress {
 public:
  explicit ConsoleProgress(bool terminal) : terminal_(terminal) {}

  void SetCaption(const std::string&) override {}
  void ProcessMessages() override {}
  // The run's one error box names only the first file that failed; every
  // failure gets its own line with its reason after the run instead.
  void ShowError(const std::string&, uint32_t, const std::string&) override {}
  void SetTransfer(const TransferProgress& progress) override {
    if (!terminal_) return;
    progress_ = progress;
    const auto now = std::chrono::steady_clock::now();
    if (lineOpen_ && now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    Draw();
  }
  // Shows the last figures and ends the line, so that what follows starts
  // on a line of its own.
  void EndLine() {
    if (!lineOpen_) return;
    Draw();
    std::fputc('\n', stderr);
    lineOpen_ = false;
  }

 private:
  static constexpr std::chrono::milliseconds kRedrawInterval{100};

  void Draw() {
    // Back to the start of the line, and the rest of an older line erased.
    std::fprintf(stderr, "\r%s\033[K", ProgressLine(progress_).c_str());
    std::fflush(stderr);
    lineOpen_ = true;
  }

  const bool terminal_;
  bool lineOpen_ = false;
  TransferProgress progress_;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

int WrongCall(const std::string& problem) { return cli::WrongCall(kTool, problem); }

// A Windows path of the run as the administrator gave it: as a host path.
std::string Shown(const std::string& windowsPath) {
  return platform::ToHostPath(windowsPath).value_or(windowsPath);
}

// The listing of a dry run. The protocol file is left out: every run
// replaces it.
void PrintChanges(const std::vector<DryRunChange>& changes, const std::string& protocol) {
  int copies = 0, deletions = 0, folders = 0;
  for (const DryRunChange& change : changes) {
    if (change.path == protocol) continue;
    const std::string path = Shown(change.path);
    switch (change.kind) {
      case DryRunChange::Kind::kCopy:
        ++copies;
        std::printf("copy: %s > %s\n", Shown(change.source).c_str(), path.c_str());
        break;
      case DryRunChange::Kind::kDeleteFile:
      case DryRunChange::Kind::kDeleteLink:
      case DryRunChange::Kind::kDeleteFolder:
        ++deletions;
        std::printf("delete %s: %s\n",
                    change.kind == DryRunChange::Kind::kDeleteFile   ? "file"
                    : change.kind == DryRunChange::Kind::kDeleteLink ? "link"
                                                                     : "folder",
                    path.c_str());
        break;
      case DryRunChange::Kind::kCreateFolder:
        ++folders;
        std::printf("create folder: %s\n", path.c_str());
        break;
    }
  }
  std::printf("dry run, nothing was changed: %d to copy, %d to delete, %d to create\n",
              copies, deletions, folders);
}

// ": " and a reason, or nothing without one.
std::string Because(const std::string& reason) { return reason.empty() ? "" : ": " + reason; }

// A path given on the command line, made absolute against the current
// folder.
std::string Absolute(const char* hostPath) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(hostPath, error);
  if (error) return {};
  std::string path = absolute.lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder a run will use, with the links, "." and ".." of its existing
// part resolved and a trailing slash; nullopt with the system's reason
// when a part of it cannot be looked at.
std::optional<std::string> Resolved(const std::string& windowsPath, std::string& reason) {
  const std::optional<std::string> host = platform::ToHostPath(windowsPath);
  if (!host) {
    reason = "it has no host path";
    return std::nullopt;
  }
  std::error_code error;
  std::string text = std::filesystem::weakly_canonical(*host, error).string();
  if (error || text.empty()) {
    reason = error ? error.message() : "it has no host path";
    return std::nullopt;
  }
  if (text.back() != '/') text += '/';
  return text;
}

// Whether one folder is the other or lies inside it. A target holding the
// source would lose the source to the removal of surplus entries; a target
// inside the source would be mirrored into itself. The test looks at the
// folders the run will use: the host paths of the Windows forms.
bool Nested(const std::string& sourceHost, const std::string& targetHost) {
  return sourceHost.rfind(targetHost, 0) == 0 || targetHost.rfind(sourceHost, 0) == 0;
}

// Why SOURCE cannot serve when it is no folder of the run's file system.
std::string SourceProblem(const std::string& argument) {
  std::error_code error;
  const std::filesystem::file_status status =
      std::filesystem::status(Absolute(argument.c_str()), error);
  if (status.type() == std::filesystem::file_type::not_found)
    return "the source folder is missing: " + argument;
  if (error) return "cannot reach the source folder " + argument + ": " + error.message();
  if (!std::filesystem::is_directory(status)) return "the source is not a folder: " + argument;
  return "the source folder cannot be used: " + argument;
}

// A folder named as the launcher names its cache folder.
constexpr const char* kCacheFolderName = "Tavelin Zelvat Cache";

// The launcher refuses a cache folder of another user, and files that root
// writes into a user's cache belong to root: a warning when TARGET looks
// like a cache and the run is not made by the folder's owner, or by root.
void WarnAboutOwner(const std::string& target, const std::string& targetHost) {
  if (std::filesystem::path(targetHost).filename() != kCacheFolderName) return;
  const std::string self = platform::EffectiveUser();
  // A folder the run makes belongs to whoever runs it.
  const std::string owner = platform::FolderOwner(target).value_or(self);
  if (owner == self && !platform::ActsAsSuperuser()) return;
  const char* const rule =
      "the launcher uses a cache folder only when it belongs to the user who starts the launcher";
  if (owner != self)
    std::fprintf(stderr,
                 "tavelin-sync: warning: %s is named like a launcher's cache folder and belongs to "
                 "%s, but the files of this run will belong to %s; %s: run this as %s, for "
                 "example runuser -u %s -- tavelin-sync SOURCE TARGET\n",
                 targetHost.c_str(), owner.c_str(), self.c_str(), rule, owner.c_str(),
                 owner.c_str());
  else
    std::fprintf(stderr,
                 "tavelin-sync: warning: %s is named like a launcher's cache folder, but it and "
                 "the files of this run belong to %s; %s: run this as that user, for example "
                 "runuser -u USER -- tavelin-sync SOURCE TARGET\n",
                 targetHost.c_str(), self.c_str(), rule);
}

// One line on the error output for each failure of a real run or a dry
// run, with the reason the system gives now.
void PrintFailures(const cSyncFiles& sync) {
  for (const cSyncFiles::PathPair& unread : sync.GetUnreadFolders())
    std::fprintf(stderr, "tavelin-sync: the source folder cannot be read: %s%s\n",
                 Shown(unread.first).c_str(),
                 Because(platform::ListingFailureReason(unread.first)).c_str());
  for (const cSyncFiles::PathPair& missing : sync.GetMissingFolders())
    std::fprintf(stderr, "tavelin-sync: the folder cannot be made: %s%s\n",
                 Shown(missing.second).c_str(),
                 Because(platform::FolderCreationReason(missing.second)).c_str());
  for (const cSyncFiles::PathPair& failed : sync.GetFailedFiles())
    std::fprintf(stderr, "tavelin-sync: cannot copy %s to %s%s\n", Shown(failed.first).c_str(),
                 Shown(failed.second).c_str(),
                 Because(platform::CopyFailureReason(failed.first, failed.second)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const cli::CommandLine line = cli::ReadCommandLine(
      {argv + 1, argv + argc}, {{"--dry-run", false, 'n'}, {"--quiet", false, 'q'}});
  if (const std::optional<int> answered = cli::AnswerRequest(kTool, line)) return *answered;
  if (line.operands.size() != 2) return WrongCall("takes exactly two folders, SOURCE and TARGET");
  const std::string& sourceArgument = line.operands[0];
  const std::string& targetArgument = line.operands[1];
  if (sourceArgument.empty() || targetArgument.empty())
    return WrongCall("SOURCE and TARGET must not be empty");

  // A run on a map with an entry left out could mirror into the wrong folder.
  const std::vector<platform::DriveMapProblem> problems = platform::DriveMapProblems();
  if (!problems.empty()) {
    for (const platform::DriveMapProblem& problem : problems)
      std::fprintf(stderr, "tavelin-sync: %s\n", problem.Text().c_str());
    return WrongCall("the drive map in " + problems.front().source +
                     " cannot be used as it stands");
  }

  for (const std::string& argument : {sourceArgument, targetArgument})
    if (Absolute(argument.c_str()).find('\\') != std::string::npos)
      return WrongCall(argument + ": a name with \"\\\" has no Windows form");
  const std::string targetHost = Absolute(targetArgument.c_str());
  const std::string source = platform::ToWindowsPath(Absolute(sourceArgument.c_str()));
  const std::string target = platform::ToWindowsPath(targetHost);
  if (source.empty())
    return WrongCall(sourceArgument + ": on no drive of the drive map, so it has no Windows form");
  if (target.empty())
    return WrongCall(targetArgument + ": on no drive of the drive map, so it has no Windows form");
  if (!FolderExists(source)) return WrongCall(SourceProblem(sourceArgument));

  // A target that is a link would take the run wherever the link's owner
  // points it; the folder it leads to can be given instead.
  std::error_code error;
  const std::filesystem::file_status targetStatus =
      std::filesystem::symlink_status(targetHost, error);
  if (std::filesystem::is_symlink(targetStatus))
    return WrongCall("the target is a symbolic link: " + targetArgument +
                     " (give the folder it leads to)");
  if (std::filesystem::exists(targetStatus) && !std::filesystem::is_directory(targetStatus))
    return WrongCall("the target is not a folder: " + targetArgument);

  std::string reason;
  const std::optional<std::string> sourceResolved = Resolved(source, reason);
  if (!sourceResolved) return WrongCall("cannot resolve " + sourceArgument + ": " + reason);
  const std::optional<std::string> targetResolved = Resolved(target, reason);
  if (!targetResolved) return WrongCall("cannot resolve " + targetArgument + ": " + reason);
  if (Nested(*sourceResolved, *targetResolved))
    return WrongCall("SOURCE and TARGET lie inside each other");

  // From here on a dry run only records what would change.
  const bool targetThere = FolderExists(target);
  std::optional<DryRunFileSystem> dryRun;
  if (line.Has("--dry-run")) dryRun.emplace();
  if (!targetThere) {
    bool made = false;
    try {
      made = CreateFolder(target);
    } catch (const std::exception&) {
      // Said below with the reason.
    }
    if (!made)
      return WrongCall("the target folder cannot be made: " + targetArgument +
                       Because(platform::FolderCreationReason(target)));
  }
  // Every change below the target goes through the folder opened here.
  if (!dryRun || targetThere) {
    const std::string refused = platform::GuardTargetFolder(target);
    if (!refused.empty()) return WrongCall("the target folder cannot be used: " + refused);
  }
  WarnAboutOwner(target, targetHost);

  // The launcher's mark of an update in progress, left in place when the
  // run ends early or fails: the launcher's next start then repairs the
  // cache instead of running from a half-filled one.
  if (!dryRun) WriteLockFile(target, "Cache abgleichen");

  // The progress line needs the totals: a walk of the source's listings
  // first, only when somebody watches.
  ConsoleProgress progress(!dryRun && platform::ErrorOutputIsTerminal());
  cSyncFiles sync;
  sync.Reset(&progress);
  if (!dryRun && platform::ErrorOutputIsTerminal())
    if (const std::optional<TreeSurvey> survey = SurveyTree(source, 0))
      sync.SetTransferTotal(survey->files, survey->bytes);
  // The dry run's record of changes keeps the order of one copy after the
  // other.
  if (dryRun) sync.SetFilesInFlight(1);
  bool ok = false;
  try {
    ok = sync.Synchronize(source, target, !dryRun);
  } catch (const std::exception& e) {
    progress.EndLine();
    std::fprintf(stderr, "tavelin-sync: %s\n", e.what());
    return cli::kExitFailure;
  }
  progress.EndLine();
  if (dryRun) {
    PrintChanges(dryRun->Changes(), GetProtocolFilePath(target));
  } else {
    if (!line.Has("--quiet"))
      for (const std::string& summary : sync.GetSummaryLines())
        std::printf("%s\n", summary.c_str());
    if (ok) DeleteLockFile(target);
  }
  std::fflush(stdout);
  PrintFailures(sync);
  return ok ? cli::kExitSuccess : cli::kExitFailure;
}
