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
#include "platform/pathmap.h"
#include "platform/system.h"
#include "support/uFiles.h"
#include "tools/cli/CommandLine.h"

namespace {

const cli::Tool kTool = {
    "tavelin-sync",
    "Usage: tavelin-sync [--dry-run] SOURCE TARGET\n"
    "\n"
    "Mirrors the folder SOURCE into the folder TARGET exactly as the launcher's\n"
    "cache update does, for example to fill a cache folder ahead of time. It\n"
    "copies every file that TARGET lacks or that differs in size or time, and\n"
    "it DELETES every file and folder in TARGET, with all its contents, that\n"
    "SOURCE does not have. TARGET is made when it is missing. The run is\n"
    "recorded in the protocol file Cache_Protokoll.txt in TARGET, and the\n"
    "protocol's summary is printed. While the run goes on, a line on the error\n"
    "output shows the files and bytes done, when that output is a terminal.\n"
    "\n"
    "SOURCE and TARGET are Linux paths; both need a Windows form through the\n"
    "drive map: TAVELIN_DRIVES when it is set, else the file /etc/tavelin/drives,\n"
    "else Z:=/ (every path).\n"
    "\n"
    "Options:\n"
    "  --dry-run  list what a run would do, one line each, and change nothing:\n"
    "               copy: SOURCEFILE > TARGETFILE\n"
    "               delete file: PATH\n"
    "               delete link: PATH\n"
    "               delete folder: PATH      (with all its contents)\n"
    "               create folder: PATH\n"
    "             No protocol is written. The listing takes every copy and\n"
    "             delete to succeed.\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  every file was copied (with --dry-run: the listing is complete)\n"
    "  1  files could not be copied or source folders could not be read\n"
    "     (FEHLER: lines in the protocol; with --dry-run: on the error output)\n"
    "  2  wrong call: wrong options or arguments, a path without a Windows form,\n"
    "     SOURCE missing, SOURCE and TARGET inside each other, TARGET cannot be\n"
    "     made, or a line of /etc/tavelin/drives that is no entry\n"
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

// No window: captions and the message pump have nowhere to go, and the one
// error of a run is written to the error output instead of a box. On a
// terminal the files and bytes done show on one line of the error output
// that rewrites itself; scripts and logs get none of it.
class ConsoleProgress : public SyncProgress {
 public:
  explicit ConsoleProgress(bool terminal) : terminal_(terminal) {}

  void SetCaption(const std::string&) override {}
  void ProcessMessages() override {}
  void ShowError(const std::string& text, uint32_t, const std::string& caption) override {
    EndLine();
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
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

// Whether one folder is the other or lies inside it. A target holding the
// source would lose the source to the removal of surplus entries; a target
// inside the source would be mirrored into itself. The test looks at the
// folders the run will use: the host paths of the Windows forms.
bool Nested(const std::string& source, const std::string& target) {
  const auto canonical = [](const std::string& windowsPath) {
    const std::optional<std::string> host = platform::ToHostPath(windowsPath);
    if (!host) return std::string();
    std::error_code error;
    std::string text = std::filesystem::weakly_canonical(*host, error).string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
  };
  const std::string sourceHost = canonical(source);
  const std::string targetHost = canonical(target);
  // A path that cannot be given back is the empty text, which lies inside
  // everything: the run is refused.
  return sourceHost.rfind(targetHost, 0) == 0 || targetHost.rfind(sourceHost, 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const cli::CommandLine line = cli::ReadCommandLine({argv + 1, argv + argc}, {{"--dry-run", false}});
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
  const std::string source = platform::ToWindowsPath(Absolute(sourceArgument.c_str()));
  const std::string target = platform::ToWindowsPath(Absolute(targetArgument.c_str()));
  if (source.empty())
    return WrongCall(sourceArgument + ": on no drive of the drive map, so it has no Windows form");
  if (target.empty())
    return WrongCall(targetArgument + ": on no drive of the drive map, so it has no Windows form");
  if (!FolderExists(source)) return WrongCall("the source folder is missing: " + sourceArgument);
  if (Nested(source, target)) return WrongCall("SOURCE and TARGET lie inside each other");

  // From here on a dry run only records what would change.
  std::optional<DryRunFileSystem> dryRun;
  if (line.Has("--dry-run")) dryRun.emplace();
  try {
    if (!FolderExists(target) && !CreateFolder(target))
      return WrongCall("the target folder cannot be made: " + targetArgument);
  } catch (const std::exception& e) {
    return WrongCall(e.what());
  }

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
    for (const cSyncFiles::PathPair& unread : sync.GetUnreadFolders())
      std::fprintf(stderr, "tavelin-sync: the source folder cannot be read: %s\n",
                   Shown(unread.first).c_str());
  } else {
    for (const std::string& summary : sync.GetSummaryLines()) std::printf("%s\n", summary.c_str());
  }
  return ok ? cli::kExitSuccess : cli::kExitFailure;
}
