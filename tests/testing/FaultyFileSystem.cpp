/*
 * Most overrides here describe their call as an FsCall, hand it to ShouldFail, and then either
 * return the operation's failure value or go on to the real file system in the base class.
 * ShouldFail alone records and judges calls, so an operation that bypasses it is neither counted
 * nor able to fail. OpenForAppend is the exception: opening is not recorded, but the wrapper it
 * returns sends each append through ShouldFail.
 */
#include "testing/FaultyFileSystem.h"

#include <stdexcept>

#include "support/uErrors.h"

namespace testing_support {

// previous_ is the last member declared, so the lock, the rules and the record already exist when
// this object becomes the file system in effect.
FaultyFileSystem::FaultyFileSystem() : previous_(platform::SetFileSystem(this)) {}

// Nested instances have to end in the reverse order of their creation, because each one puts back
// what it found.
FaultyFileSystem::~FaultyFileSystem() { platform::SetFileSystem(previous_); }

void FaultyFileSystem::FailOn(FsOp op, std::string pathPart, FsAction action, int times) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  rules_.push_back({op, std::move(pathPart), action, times});
}

void FaultyFileSystem::ClearFaults() {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  rules_.clear();
  hook = nullptr;
}

// Returns copies, which stay valid when later calls make the record grow or ClearCalls empties it.
std::vector<FsCall> FaultyFileSystem::CallsOf(FsOp op) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<FsCall> result;
  for (const FsCall& call : calls_)
    if (call.op == op) result.push_back(call);
  return result;
}

int FaultyFileSystem::Count(FsOp op) const {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  int count = 0;
  for (const FsCall& call : calls_) count += call.op == op;
  return count;
}

bool FaultyFileSystem::ShouldFail(FsCall call) {
  // The lock is recursive because the hook runs while it is held: a hook that asks Count or
  // CallsOf on the same thread would deadlock on a plain mutex.
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Recording comes before judging, so failed and throwing calls are counted too, and the hook
  // already finds the current call in the record.
  calls_.push_back(call);
  FsAction action = hook ? hook(call) : FsAction::kPass;
  if (action == FsAction::kPass) {
    for (Rule& rule : rules_) {
      // A used-up rule stays in the list and is skipped. With times 1 the first match lowers it to
      // 0 and takes the action; the second matching call passes on to later rules.
      if (rule.op != call.op || rule.times == 0) continue;
      if (!rule.pathPart.empty() && call.source.find(rule.pathPart) == std::string::npos &&
          call.target.find(rule.pathPart) == std::string::npos)
        continue;
      // Counted down only after operation and path have matched. A negative count is never changed
      // and so never runs out, and a call decided by the hook uses up no rule.
      if (rule.times > 0) --rule.times;
      action = rule.action;
      // The first matching rule decides, even with kPass: added early, such a rule shields its
      // calls from the later ones.
      break;
    }
  }
  switch (action) {
    case FsAction::kPass: return false;
    case FsAction::kFail: return true;
    case FsAction::kThrow: throw Exception(throwMessage);
    case FsAction::kThrowOther: throw std::runtime_error(throwMessage);
  }
  return false;
}

std::optional<uint32_t> FaultyFileSystem::Attributes(const std::string& path) {
  if (ShouldFail({FsOp::kAttributes, 0, 0, path, {}})) return std::nullopt;
  return FileSystem::Attributes(path);
}

bool FaultyFileSystem::MakeFolder(const std::string& path) {
  if (ShouldFail({FsOp::kMakeFolder, 0, 0, path, {}})) return false;
  return FileSystem::MakeFolder(path);
}

bool FaultyFileSystem::List(const std::string& folder, const std::string& pattern,
                            std::vector<platform::DirEntry>& out, platform::ListDetail detail) {
  if (ShouldFail({FsOp::kList, 0, 0, folder, pattern})) {
    // Entries from an earlier listing are removed, so a caller that ignores the result does not
    // work on old ones.
    out.clear();
    return false;
  }
  return FileSystem::List(folder, pattern, out, detail);
}

std::optional<platform::DirEntry> FaultyFileSystem::FindFirst(const std::string& pathOrPattern) {
  if (ShouldFail({FsOp::kFindFirst, 0, 0, pathOrPattern, {}})) return std::nullopt;
  return FileSystem::FindFirst(pathOrPattern);
}

int FaultyFileSystem::ShellFileOperation(unsigned operation, unsigned flags,
                                         const std::string& source, const std::string& target) {
  if (ShouldFail({FsOp::kShellFileOperation, operation, flags, source, target}))
    return shellFailCode;
  return FileSystem::ShellFileOperation(operation, flags, source, target);
}

bool FaultyFileSystem::DeleteFile(const std::string& path) {
  if (ShouldFail({FsOp::kDeleteFile, 0, 0, path, {}})) return false;
  return FileSystem::DeleteFile(path);
}

bool FaultyFileSystem::CopyFile(const std::string& source, const std::string& target,
                                bool failIfExists) {
  if (ShouldFail({FsOp::kCopyFile, 0, failIfExists ? 1u : 0u, source, target})) return false;
  // ShouldFail has released the lock by now, so copies from several threads run side by side.
  return FileSystem::CopyFile(source, target, failIfExists);
}

bool FaultyFileSystem::AppendToFile(const std::string& path, const std::string& bytes) {
  // The bytes are stored as the target, so a rule's pathPart matches the written text as well as
  // the path.
  if (ShouldFail({FsOp::kAppendToFile, 0, 0, path, bytes})) return false;
  return FileSystem::AppendToFile(path, bytes);
}

}  // namespace testing_support

namespace testing_support {

// Appends through the file opened by the real file system, each one
// recorded and judged as a kAppendToFile call.
class FaultyFileSystem::FaultyAppendFile : public platform::AppendFile {
 public:
  // Keeps a reference to the file system, which therefore must outlive the opened file.
  FaultyAppendFile(FaultyFileSystem& owner, std::string path,
                   std::unique_ptr<platform::AppendFile> file)
      : owner_(owner), path_(std::move(path)), file_(std::move(file)) {}
  bool Append(const std::string& bytes) override {
    if (owner_.ShouldFail({FsOp::kAppendToFile, 0, 0, path_, bytes})) return false;
    return file_->Append(bytes);
  }

 private:
  FaultyFileSystem& owner_;
  std::string path_;
  std::unique_ptr<platform::AppendFile> file_;
};

std::unique_ptr<platform::AppendFile> FaultyFileSystem::OpenForAppend(const std::string& path) {
  // The real open comes first; if it fails, the caller gets null and nothing is recorded.
  std::unique_ptr<platform::AppendFile> file = FileSystem::OpenForAppend(path);
  if (!file) return nullptr;
  return std::make_unique<FaultyAppendFile>(*this, path, std::move(file));
}

}  // namespace testing_support
