// Feeds arbitrary file contents to the INI reader. The first bytes choose
// the section and key asked for, so that lookups hit real lines too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/uIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  static const char* const kNames[] = {"a", "path", "application", "localcache", "k", "", "Ä"};
  constexpr size_t kCount = sizeof kNames / sizeof kNames[0];
  const size_t pick = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
  const std::string section = kNames[pick % kCount];
  const std::string key = kNames[(pick / kCount) % kCount];

  const std::string value = ReadIniValueFromText(input, section, key, "default");
  if (value.size() > 2047) __builtin_trap();
  return 0;
}
