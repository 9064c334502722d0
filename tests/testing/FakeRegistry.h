// A registry for tests: a map of typed values that installs itself as the
// registry in effect for its lifetime and restores the previous one after.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "platform/registry.h"

namespace testing_support {

class FakeRegistry : public platform::Registry {
 public:
  FakeRegistry() : previous_(platform::SetRegistry(this)) {}
  ~FakeRegistry() override { platform::SetRegistry(previous_); }
  FakeRegistry(const FakeRegistry&) = delete;
  FakeRegistry& operator=(const FakeRegistry&) = delete;

  /// Stores a value. Keys and names compare ignoring the case of A to Z; a
  /// key's leading and trailing backslashes do not count.
  void Set(platform::RegRoot root, const std::string& key, const std::string& name,
           platform::RegValue value) {
    values_[Id(root, key, name)] = std::move(value);
  }
  void SetString(platform::RegRoot root, const std::string& key, const std::string& name,
                 const std::string& text) {
    Set(root, key, name, {platform::RegType::kString, text, 0});
  }
  void SetNumber(platform::RegRoot root, const std::string& key, const std::string& name,
                 uint32_t number) {
    Set(root, key, name, {platform::RegType::kNumber, {}, number});
  }
  void Remove(platform::RegRoot root, const std::string& key, const std::string& name) {
    values_.erase(Id(root, key, name));
  }

  std::optional<platform::RegValue> Read(platform::RegRoot root, const std::string& key,
                                         const std::string& name) override {
    auto it = values_.find(Id(root, key, name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

 private:
  using ValueId = std::tuple<platform::RegRoot, std::string, std::string>;

  static std::string Lower(std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  }
  static ValueId Id(platform::RegRoot root, const std::string& key, const std::string& name) {
    const size_t begin = key.find_first_not_of('\\');
    const size_t end = key.find_last_not_of('\\');
    const std::string trimmed = begin == std::string::npos ? "" : key.substr(begin, end - begin + 1);
    return {root, Lower(trimmed), Lower(name)};
  }

  std::map<ValueId, platform::RegValue> values_;
  platform::Registry* previous_;
};

}  // namespace testing_support
