// A temporary installation for tests of the application environment: a
// drive map that puts C: on a temporary folder, the launcher at
// C:\Schule\Tavelin Zelvat, and program fixtures that carry real version
// resources.
#pragma once

#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace testing_support {

class Installation {
 public:
  /// Sets TAVELIN_DRIVES to "C:=<temp>;Z:=/" and the launcher's path and
  /// parameters; restores both on destruction.
  explicit Installation(const std::vector<std::string>& args = {},
                        const std::string& launcherName = "Tavelin Zelvat");
  ~Installation();

  /// Host path of a path relative to C:\Schule\ (backslashes allowed).
  std::string Host(const std::string& relative) const;
  /// Windows path of a path relative to C:\Schule\.
  std::string Win(const std::string& relative) const { return "C:\\Schule\\" + relative; }

  /// Writes an executable fixture at `relative` with a version resource of
  /// `fileVersion` ("A.B.C.D"; empty: no version resource at all) and the
  /// given internal name. Returns its Windows path.
  std::string AddProgram(const std::string& relative, const std::string& fileVersion,
                         const std::string& internalName = "Tavelin");
  /// Writes a plain file; returns its Windows path.
  std::string AddFile(const std::string& relative, const std::string& content = "x");
  /// Creates a folder; returns its Windows path with trailing backslash.
  std::string AddFolder(const std::string& relative);

  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
  ScopedEnv drives_;
  std::string oldCwd_;
};

}  // namespace testing_support
