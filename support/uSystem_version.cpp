// The version queries of uSystem: file version, version numbers, string
// values and file flags of an executable's version resource.
#include <cstdio>
#include <optional>

#include "platform/self.h"
#include "support/uConvert.h"
#include "support/uReadMemo.h"
#include "support/uStrings.h"
#include "support/uSystem.h"

namespace {

// The resource of `path`, or of the launcher's own executable for an empty
// path; nullopt when the file has none.
std::optional<platform::VersionResource> ResourceOf(const std::string& path) {
  return KeptVersionResource(path.empty() ? platform::ExecutablePath() : path);
}

}  // namespace

std::string GetFileVersionText(const std::string& path, bool longForm) {
  const auto resource = ResourceOf(path);
  if (!resource) return {};
  const auto info = resource->FixedInfo();
  if (!info) return {};
  std::string text = std::to_string(info->fileVersionMS >> 16) + "." +
                     std::to_string(info->fileVersionMS & 0xFFFF);
  if (longForm)
    text += "." + std::to_string(info->fileVersionLS >> 16) + "." +
            std::to_string(info->fileVersionLS & 0xFFFF);
  return text;
}

double VersionToNumber(const std::string& text, bool longForm) {
  const std::string version = TrimControl(text);
  if (version.empty()) return 0;
  // Minor and release become three digits each after the decimal point, so
  // that 5.2 and 5.10 compare as 5.002 and 5.010. The trailing zeros keep a
  // bare "5" a valid decimal text.
  std::string fraction = PadText(GetField(version, 2, '.'), '0', 3, false);
  if (longForm) fraction += PadText(GetField(version, 3, '.'), '0', 3, false);
  return TextToFloat(GetField(version, 1, '.') + "." + fraction + "000");
}

std::string GetVersionInfoValue(const std::string& path, const std::string& valueName) {
  if (valueName.empty()) return {};
  const auto resource = ResourceOf(path);
  if (!resource) return {};
  // Only the first translation counts, even when another table holds the
  // value.
  const std::vector<platform::VersionTranslation> translations = resource->Translations();
  if (translations.empty()) return {};
  char table[9];
  std::snprintf(table, sizeof table, "%04x%04x", translations.front().language,
                translations.front().codePage);
  return resource->QueryString("\\StringFileInfo\\" + std::string(table) + "\\" + valueName)
      .value_or(std::string());
}

bool HasVersionFlag(const std::string& path, uint16_t mask) {
  const auto resource = ResourceOf(path);
  if (!resource) return false;
  const auto info = resource->FixedInfo();
  if (!info) return false;
  return (info->fileFlagsMask & info->fileFlags & mask) == mask;
}
