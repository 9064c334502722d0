#include "platform/registry.h"

#include "platform/pathmap.h"
#include "platform/xdgdirs.h"

namespace platform {
namespace {

// Where the Linux registry puts the program-files folder.
constexpr const char* kProgramFilesHostFolder = "/opt";

// Registry names compare like the Windows registry: ignoring the case of the
// letters A to Z, and a key without regard to leading or trailing
// backslashes.
std::string NormalisedName(const std::string& name, bool isKey) {
  std::string result;
  size_t begin = 0;
  size_t end = name.size();
  if (isKey) {
    while (begin < end && name[begin] == '\\') ++begin;
    while (end > begin && name[end - 1] == '\\') --end;
  }
  result.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    const char c = name[i];
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return result;
}

bool Is(RegRoot root, const std::string& key, const std::string& name, RegRoot wantedRoot,
        const char* wantedKey, const char* wantedName) {
  return root == wantedRoot && NormalisedName(key, true) == NormalisedName(wantedKey, true) &&
         NormalisedName(name, false) == NormalisedName(wantedName, false);
}

// A host folder as a string value in Windows form; a folder that no drive
// letter maps counts as a missing value.
std::optional<RegValue> FolderValue(const std::string& hostFolder) {
  if (hostFolder.empty()) return std::nullopt;
  std::string windowsPath = ToWindowsPath(hostFolder);
  if (windowsPath.empty()) return std::nullopt;
  return RegValue{RegType::kString, std::move(windowsPath), 0};
}

Registry linuxRegistry;
Registry* current = &linuxRegistry;

}  // namespace

// Linux has no registry. It holds exactly the two values that the system
// reads: the browser's download folder and the program-files folder.
std::optional<RegValue> Registry::Read(RegRoot root, const std::string& key,
                                       const std::string& name) {
  if (Is(root, key, name, RegRoot::kCurrentUser, "Software\\Microsoft\\Internet Explorer",
         "Download Directory"))
    return FolderValue(XdgUserDir("DOWNLOAD", "Downloads"));
  if (Is(root, key, name, RegRoot::kLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
         "ProgramFilesDir"))
    return FolderValue(kProgramFilesHostFolder);
  return std::nullopt;
}

Registry& Reg() { return *current; }

Registry* SetRegistry(Registry* registry) {
  Registry* previous = current;
  current = registry ? registry : &linuxRegistry;
  return previous;
}

}  // namespace platform
