// The running launcher: its own executable and its command line.
#pragma once

#include <string>
#include <vector>

namespace platform {

/// Records argv at program start (argv[0] is not a parameter) and takes the
/// launcher's own path once: argv[0] made absolute against the current
/// folder (or found along PATH when it holds no "/"), its folder resolved,
/// its last name kept as started, so that a symbolic link to a central
/// launcher keeps the link's folder. When argv[0] does not lead to the
/// running executable, the executable's own path (/proc/self/exe) is taken.
void InitSelf(int argc, char** argv);

/// Full path of the launcher in Windows form, as taken at start (or at the
/// first call when InitSelf was never called), or the path a test set. The
/// empty text when that path has no Windows form under the current drive
/// map.
std::string ExecutablePath();

/// The launcher's path as taken at start, as a host path (no test's path);
/// the empty text when it could not be taken.
std::string ExecutableHostPath();

/// Whether `path` (Windows form; links followed) is the very file that was
/// started as the launcher, under any name: a symbolic or hard link to it,
/// or its own path while it is still there. False when the path does not
/// exist, does not map, or the launcher's file is unknown.
bool IsSelf(const std::string& path);

/// The launcher's parameters in order, without the program name.
std::vector<std::string> Arguments();

/// Replaces both for tests; an empty exePath keeps the real one.
void SetSelfForTesting(const std::string& exePath, const std::vector<std::string>& args);

}  // namespace platform
