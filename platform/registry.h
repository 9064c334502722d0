// Typed registry values. Linux has no registry: the values the system reads
// are made from the host (the XDG download folder, a program-files folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class RegRoot { kClassesRoot, kCurrentUser, kLocalMachine, kUsers };
enum class RegType { kString, kExpandString, kNumber, kBinary };

struct RegValue {
  RegType type = RegType::kString;
  std::string text;     // kString and kExpandString, UTF-8
  uint32_t number = 0;  // kNumber
};

class Registry {
 public:
  virtual ~Registry() = default;
  /// The value `name` of `key` (no leading or trailing backslash needed)
  /// below `root`; nullopt when the key or the value does not exist.
  virtual std::optional<RegValue> Read(RegRoot root, const std::string& key,
                                       const std::string& name);
};

/// The registry in effect: the Linux one unless a test installed another.
Registry& Reg();

/// Installs a registry for tests (nullptr restores the Linux one). Returns
/// the one that was in effect.
Registry* SetRegistry(Registry* registry);

}  // namespace platform
