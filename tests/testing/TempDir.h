// Test fixtures shared by all tests: temporary folders, environment
// variables and a drive map that puts a letter on a temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

/// A fresh folder below /tmp, removed with its content on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Host path of a name inside the folder.
  std::string host(const std::string& relative = "") const;

  /// Writes a file (creating parent folders) and returns its host path.
  std::string Write(const std::string& relative, const std::string& content) const;
  /// Creates a folder with its parents and returns its host path.
  std::string MakeDir(const std::string& relative) const;
  /// MakeDir, the last level with mode 0700 (as a runtime folder must be).
  std::string MakePrivateDir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

/// Sets (or, with nullptr, unsets) an environment variable for the lifetime
/// of the object and restores the previous value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

/// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string& hostPath);

}  // namespace testing_support
