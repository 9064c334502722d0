#include "support/uFiles.h"

#include <vector>

#include "platform/filesystem.h"
#include "platform/pathmap.h"
#include "platform/self.h"
#include "support/uErrors.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A bare drive name ("C:"), a drive root ("C:\"), "\" or the root of a
// network share: folders that exist without being created.
bool IsRootFolder(const std::string& path) {
  if (path.size() == 2 && IsLetter(path[0]) && path[1] == ':') return true;
  if (path.size() == 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  if (path == "\\") return true;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // "\\server\share" has at most one backslash after the server name.
    const size_t afterServer = path.find('\\', 2);
    return afterServer == std::string::npos || path.find('\\', afterServer + 1) == std::string::npos;
  }
  return false;
}

// Position of the last path delimiter: a backslash, or the colon of a drive
// name ("C:file"). A colon elsewhere belongs to a name, which Linux allows.
size_t LastDelimiter(const std::string& path) {
  const size_t backslash = path.rfind('\\');
  if (backslash != std::string::npos) return backslash;
  return path.size() >= 2 && path[1] == ':' ? 1 : std::string::npos;
}

std::string OperationMessage(unsigned operation, const std::string& source,
                             const std::string& target) {
  switch (operation) {
    case platform::kFoMove:
      return "Die Datei '" + source + "' konnte nicht nach '" + target + "' verschoben werden.";
    case platform::kFoCopy:
      return "Die Datei '" + source + "' konnte nicht nach '" + target + "' kopiert werden.";
    case platform::kFoDelete:
      return "Die Datei '" + source + "' konnte nicht gelöscht werden.";
    case platform::kFoRename:
      return "Die Datei '" + source + "' konnte nicht nach '" + target + "' umbenennt werden.";
    default:
      return {};
  }
}

}  // namespace

bool FolderExists(const std::string& path) {
  const std::optional<uint32_t> attributes = platform::Fs().Attributes(path);
  return attributes && (*attributes & platform::kAttrDirectory);
}

bool FileExists(const std::string& path) {
  const std::optional<uint32_t> attributes = platform::Fs().Attributes(path);
  return attributes && !(*attributes & platform::kAttrDirectory);
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) throw EInOutError("Verzeichnis kann nicht erstellt werden");
  std::string folder = path;
  if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();

  // Collect the missing levels from the innermost outwards, then create them
  // from the outermost inwards. Each step is shorter, so the walk ends.
  std::vector<std::string> missing;
  std::string current = folder;
  while (!current.empty() && !IsRootFolder(current) && !FolderExists(current)) {
    missing.push_back(current);
    std::string parent = ExtractFilePath(current);
    if (parent.size() > 1 && parent.back() == '\\' && !IsRootFolder(parent)) parent.pop_back();
    if (parent.size() >= current.size()) break;
    current = parent;
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    platform::Fs().MakeFolder(*level);
  return FolderExists(folder);
}

int32_t FindFileSize(const std::string& path) {
  if (path.empty()) return 0;
  const std::optional<platform::DirEntry> entry = platform::Fs().FindFirst(path);
  if (!entry) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(entry->size));
}

bool FileOperation(unsigned operation, unsigned flags, const std::string& source,
                   const std::string& target) {
  try {
    return platform::Fs().ShellFileOperation(operation, flags, source, target) == 0;
  } catch (Exception& error) {
    const std::string prefix = OperationMessage(operation, source, target);
    if (!prefix.empty()) error.SetMessage(prefix + "\r\n" + error.Message());
    throw;
  }
}

void AppendLogLine(const std::string& fileName, const std::string& line) {
  try {
    std::string name = fileName;
    if (name.empty()) {
      const std::string exe = platform::ExecutablePath();
      if (exe.empty()) return;
      name = ChangeFileExt(exe, ".log");
    }
    platform::Fs().AppendToFile(name, line + "\r\n");
  } catch (...) {
    // A log line that cannot be written is lost; the caller goes on.
  }
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  const size_t delimiter = LastDelimiter(path);
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && (delimiter == std::string::npos || dot > delimiter))
    return path.substr(0, dot) + extension;
  return path + extension;
}

std::string ExtractFilePath(const std::string& path) {
  const size_t pos = LastDelimiter(path);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
  const size_t pos = LastDelimiter(path);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}
