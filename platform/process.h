// Starting documents and programs, the way the Windows shell's "open" does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Results below 33 are failures, as the Windows shell reports them.
inline constexpr int kSeFileNotFound = 2;
inline constexpr int kSePathNotFound = 3;
inline constexpr int kSeAccessDenied = 5;
inline constexpr int kSeOutOfMemory = 8;
inline constexpr int kSeBadFormat = 11;  // not a program this system can run
inline constexpr int kSeNoAssociation = 31;
inline constexpr int kSeSuccess = 42;

/// How a started program ended.
struct ProgramExit {
  bool signaled;  // ended by a signal
  int code;       // the exit status, or the number of the signal
  bool operator==(const ProgramExit&) const = default;
};

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  /// Opens `file` with the verb "open": an executable file is started
  /// directly (no shell) with `parameters` split by SplitCommandLine, in
  /// the current folder, as a child of the launcher in a session
  /// of its own; other files and folders without parameters, and "explorer"
  /// with a folder as parameters, go to the desktop's opener and are not
  /// followed. A file that is not executable but has parameters to receive
  /// gives kSeAccessDenied: the opener could not pass them on. Started
  /// programs run on after the launcher ends (init then reaps them). A
  /// file below the guarded cache folder (see GuardCacheFolder) is opened
  /// through that folder without following links and started from the
  /// opened file, so that it is the file that was checked; a script there
  /// reads itself from /dev/fd/<n>, which its $0 then names.
  /// Returns a value above 32 on success, else kSe* (2 for a missing file).
  virtual int ShellExecute(const std::string& file, const std::string& parameters);

  /// Non-blocking: reaps every program this starter started that has ended;
  /// returns the exit of the most recently started program once it has
  /// ended, std::nullopt while it runs (or when none was started).
  virtual std::optional<ProgramExit> StartedProgramExit();

 private:
  /// Reaps the started programs that have ended, noting the exit of the
  /// most recent one.
  void ReapEnded();

  std::vector<int> running_;  // process ids of started programs not yet reaped
  int lastStarted_ = 0;       // process id of the most recently started program
  std::optional<ProgramExit> lastExit_;
};

/// The starter in effect: the Linux one unless a test installed another.
ProcessStarter& Processes();

/// Installs a starter for tests (nullptr restores the Linux one). Returns
/// the one that was in effect.
ProcessStarter* SetProcessStarter(ProcessStarter* starter);

/// Splits a command-line text into arguments as the system's own programs
/// read their command line: blanks and tabs separate arguments, a double
/// quote opens or closes a quoted part and is dropped, and a backslash is an
/// ordinary character. Never fails; an unterminated quote runs to the end.
std::vector<std::string> SplitCommandLine(std::string_view text);

/// Whether `file` (a Windows path) is an existing regular file without any
/// execute bit: one that the shell start refuses for that reason alone.
/// False when it is missing, cannot be reached, is a folder, or has an
/// execute bit.
bool LacksExecuteBits(const std::string& file);

}  // namespace platform
