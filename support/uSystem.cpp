// Registry values and the identity of the user and the computer. The version
// queries of this module live in uSystem_version.cpp.
#include "support/uSystem.h"

#include "platform/system.h"
#include "support/uErrors.h"

namespace {

// The longest name that the system's name buffers hold (250 characters
// including the terminating NUL).
constexpr size_t kMaxNameLength = 249;

std::string UpToFirstNul(const std::string& text) { return text.substr(0, text.find('\0')); }

std::string FittingName(const std::string& name) {
  const std::string text = UpToFirstNul(name);
  return text.size() > kMaxNameLength ? std::string() : text;
}

}  // namespace

std::string ReadRegistryValue(const std::string& path, platform::RegRoot root) {
  if (path.empty()) return {};
  // The key keeps its trailing backslash; a path without one names a value
  // directly below the root.
  const size_t split = path.rfind('\\');
  const std::string key = split == std::string::npos ? std::string() : path.substr(0, split + 1);
  const std::string name = split == std::string::npos ? path : path.substr(split + 1);

  const std::optional<platform::RegValue> value = platform::Reg().Read(root, key, name);
  if (!value) return {};
  if (value->type != platform::RegType::kString && value->type != platform::RegType::kExpandString)
    throw Exception("Ungültiger Datentyp für '" + name + "'");
  return UpToFirstNul(value->text);
}

std::string GetUserLoginName() { return FittingName(platform::LoginName()); }

std::string GetComputerNameText() { return FittingName(platform::ComputerName()); }
