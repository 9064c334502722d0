// Starting documents and programs, the way the Windows shell's "open" does.
#pragma once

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

class ProcessStarter {
 public:
  virtual ~ProcessStarter() = default;
  /// Opens `file` with the verb "open": an executable file is started
  /// directly (no shell) with `parameters` split by the Microsoft C runtime's
  /// rules, in the current folder; other files and folders, and "explorer"
  /// with a folder as parameters, go to the desktop's opener. The started
  /// process runs on after the launcher and leaves no zombie. Returns a value
  /// above 32 on success, else kSe* (2 for a missing file).
  virtual int ShellExecute(const std::string& file, const std::string& parameters);
};

/// The starter in effect: the Linux one unless a test installed another.
ProcessStarter& Processes();

/// Installs a starter for tests (nullptr restores the Linux one). Returns
/// the one that was in effect.
ProcessStarter* SetProcessStarter(ProcessStarter* starter);

/// Splits a command-line text into arguments by the Microsoft C runtime's
/// rules (blanks and tabs separate; double quotes group; 2n backslashes
/// before a quote give n backslashes, 2n+1 give n and a literal quote; ""
/// inside quotes gives a quote).
std::vector<std::string> SplitCommandLine(std::string_view text);

}  // namespace platform
