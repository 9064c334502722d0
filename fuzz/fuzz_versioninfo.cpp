// Feeds arbitrary bytes to the version resource reader, both as a whole
// file image (PE or ELF) and as a bare VS_VERSIONINFO block, and runs every
// query on what it finds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/versionresource.h"

namespace {

void Exercise(const platform::VersionResource& res) {
  (void)res.FixedInfo();
  const auto translations = res.Translations();
  for (const auto& t : translations) {
    char table[9];
    std::snprintf(table, sizeof table, "%04x%04x", t.language, t.codePage);
    (void)res.QueryString(std::string("\\StringFileInfo\\") + table + "\\InternalName");
  }
  for (const auto& s : res.Strings())
    (void)res.QueryString("\\StringFileInfo\\" + s.table + "\\" + s.name);
  (void)res.QueryValue("\\");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto block = platform::FindVersionBlock(bytes)) {
    if (const auto res = platform::VersionResource::FromBlock(*block)) Exercise(*res);
  }
  if (const auto res = platform::VersionResource::FromBlock(bytes)) Exercise(*res);
  // The converters see every byte sequence too.
  (void)platform::Utf8ToUtf16Le(platform::Utf16LeToUtf8(bytes));
  return 0;
}
