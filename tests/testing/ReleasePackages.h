// The Debian packages as an administrator makes them: scripts/package run
// into a folder of the build, which keeps the Release build between runs
// so that only the first run compiles.
#pragma once

#include <string>

namespace testing_support {

/// Host path of the folder in which the tests let scripts/package build.
std::string PackageBuildFolder();

struct ReleasePackages {
  bool ok = false;       // the script ended with exit code 0 and made both packages
  std::string output;    // what the script printed, for failure messages
  std::string programs;  // host path of tavelin-zelvat_*.deb
  std::string dev;       // host path of tavelin-zelvat-dev_*.deb
};

/// Runs scripts/package into PackageBuildFolder() (at most 20 minutes).
/// On failure `ok` is false and the paths of missing packages are empty.
/// Tests that call it share the folder: ctest runs them one at a time
/// (RESOURCE_LOCK package_build).
ReleasePackages BuildReleasePackages();

}  // namespace testing_support
