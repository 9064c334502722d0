// A pass-through file system for tests: every call goes to the real Linux
// file system unless the test made it fail or throw, and every call is
// recorded. Construction installs it as platform::Fs(); destruction puts
// back the file system that was in effect before.
//
//   testing_support::FaultyFileSystem fs;
//   fs.FailOn(FsOp::kShellFileOperation, "Tavelin.exe");        // always
//   fs.FailOn(FsOp::kCopyFile, "", FsAction::kFail, 1);        // once
//   fs.hook = [](const FsCall& c) {                            // anything
//     return c.flags == 0x415 ? FsAction::kThrow : FsAction::kPass;
//   };
//   ... code under test ...
//   EXPECT_EQ(fs.Count(FsOp::kShellFileOperation), 2);
//
// Only the calls made on the interface are seen: a shell copy of a tree is
// one kShellFileOperation call, whatever it does inside. A file opened with
// OpenForAppend records each append as a kAppendToFile call, which the
// rules can fail like one.
//
// Calls may come from several threads at once (the synchroniser copies on
// workers): the record and the rules are kept under a lock, and the hook
// runs under it, one call at a time. Set rules and the hook, and read the
// record, while no run is going on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/filesystem.h"

namespace testing_support {

/// The operations of platform::FileSystem.
enum class FsOp {
  kAttributes,
  kMakeFolder,
  kList,
  kFindFirst,
  kShellFileOperation,
  kDeleteFile,
  kCopyFile,
  kAppendToFile,
};

/// One recorded call with its arguments.
struct FsCall {
  FsOp op;
  unsigned operation = 0;  // kShellFileOperation: the kFo* code
  unsigned flags = 0;      // kShellFileOperation: kFof* flags; kCopyFile: 1 = failIfExists
  std::string source;      // the (first) path; kList: the folder
  std::string target;      // kShellFileOperation, kCopyFile: the target;
                           // kList: the pattern; kAppendToFile: the bytes
};

/// What a faulty call does instead of passing through.
enum class FsAction {
  kPass,       // call the real file system
  kFail,       // return the operation's failure value without doing anything
  kThrow,      // throw Exception(throwMessage) (support/uErrors.h)
  kThrowOther, // throw std::runtime_error(throwMessage), not an Exception
};

class FaultyFileSystem : public platform::FileSystem {
 public:
  FaultyFileSystem();
  ~FaultyFileSystem() override;
  FaultyFileSystem(const FaultyFileSystem&) = delete;
  FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;

  /// Consulted first for every call; kPass hands the call on to the rules.
  std::function<FsAction(const FsCall&)> hook;

  /// Makes calls of `op` whose source or target contains `pathPart` (any
  /// call when empty) take `action`, for the next `times` matching calls (-1:
  /// every one). Rules are tried in the order they were added.
  void FailOn(FsOp op, std::string pathPart = "", FsAction action = FsAction::kFail,
              int times = -1);

  /// Removes all rules and the hook; recorded calls stay.
  void ClearFaults();

  /// Result of a failed ShellFileOperation (non-zero).
  int shellFailCode = 5;
  /// Message of the errors thrown for kThrow and kThrowOther.
  std::string throwMessage = "Simulierter Fehler";

  /// Every call so far, in order.
  const std::vector<FsCall>& calls() const { return calls_; }
  /// The calls of one operation, in order.
  std::vector<FsCall> CallsOf(FsOp op) const;
  /// Number of calls of one operation.
  int Count(FsOp op) const;
  void ClearCalls() {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    calls_.clear();
  }

  std::optional<uint32_t> Attributes(const std::string& path) override;
  bool MakeFolder(const std::string& path) override;
  bool List(const std::string& folder, const std::string& pattern,
            std::vector<platform::DirEntry>& out,
            platform::ListDetail detail = platform::ListDetail::kDetails) override;
  std::optional<platform::DirEntry> FindFirst(const std::string& pathOrPattern) override;
  int ShellFileOperation(unsigned operation, unsigned flags, const std::string& source,
                         const std::string& target) override;
  bool DeleteFile(const std::string& path) override;
  bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) override;
  bool AppendToFile(const std::string& path, const std::string& bytes) override;
  std::unique_ptr<platform::AppendFile> OpenForAppend(const std::string& path) override;

 private:
  class FaultyAppendFile;

  struct Rule {
    FsOp op;
    std::string pathPart;
    FsAction action;
    int times;
  };

  // Records the call and decides what it does; throws for the throw actions.
  bool ShouldFail(FsCall call);

  mutable std::recursive_mutex mutex_;
  std::vector<Rule> rules_;
  std::vector<FsCall> calls_;
  platform::FileSystem* previous_;
};

}  // namespace testing_support
