// The running launcher: its own executable and its command line.
#pragma once

#include <string>
#include <vector>

namespace platform {

/// Records argv at program start (argv[0] is not a parameter).
void InitSelf(int argc, char** argv);

/// Full path of the launcher's executable in Windows form (from
/// /proc/self/exe), or the path a test set.
std::string ExecutablePath();

/// The launcher's parameters in order, without the program name.
std::vector<std::string> Arguments();

/// Replaces both for tests; an empty exePath keeps the real one.
void SetSelfForTesting(const std::string& exePath, const std::vector<std::string>& args);

}  // namespace platform
