// tavelin-versioninfo: shows the version resource of a PE or ELF file, and
// writes one into an ELF file (the build gives the launcher its own this
// way; administrators can stamp Linux builds of the application programs).
//
//   tavelin-versioninfo show FILE
//   tavelin-versioninfo embed FILE --file-version A.B.C.D [--internal-name NAME]
//       [--string NAME=VALUE]... [--flags HEX] [--flags-mask HEX]
//       [--lang HEX] [--codepage HEX]
//
// FILE is a host path. Exit codes: 0 done, 1 failure, 2 wrong usage.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/versionresource.h"
#include "platform/versionwriter.h"

namespace {

constexpr const char* kUsage =
    "usage: tavelin-versioninfo show FILE\n"
    "       tavelin-versioninfo embed FILE --file-version A.B.C.D [--internal-name NAME]\n"
    "           [--string NAME=VALUE]... [--flags HEX] [--flags-mask HEX]\n"
    "           [--lang HEX] [--codepage HEX]\n"
    "FILE is a PE or ELF file for show, an ELF file for embed.\n"
    "Defaults: --lang 0407 --codepage 04B0 --flags 0 --flags-mask 3F (plus the flags given).\n";

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "tavelin-versioninfo: %s\n", problem);
  std::fputs(kUsage, stderr);
  return 2;
}

std::optional<uint32_t> ParseHex(const std::string& text, uint32_t max) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
  if (*end != '\0' || text[0] == '-' || text[0] == '+' || v > max) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::string VersionText(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

int Show(const std::string& path) {
  const std::optional<platform::VersionResource> res = platform::ReadVersionResourceAtHostPath(path);
  if (!res) {
    std::fprintf(stderr, "tavelin-versioninfo: %s: no readable version resource\n", path.c_str());
    return 1;
  }
  if (const auto info = res->FixedInfo()) {
    std::printf("file version:    %s\n", VersionText(info->fileVersionMS, info->fileVersionLS).c_str());
    std::printf("product version: %s\n",
                VersionText(info->productVersionMS, info->productVersionLS).c_str());
    std::printf("file flags:      0x%08X (mask 0x%08X)\n", info->fileFlags, info->fileFlagsMask);
  } else {
    std::printf("file version:    (no fixed file information)\n");
  }
  for (const platform::VersionTranslation& t : res->Translations())
    std::printf("translation:     %04X %04X\n", t.language, t.codePage);
  for (const platform::VersionStringValue& s : res->Strings())
    std::printf("string %s %s = %s\n", s.table.c_str(), s.name.c_str(), s.value.c_str());
  return 0;
}

int Embed(const std::string& path, const std::vector<std::string>& options) {
  std::optional<std::array<uint16_t, 4>> version;
  std::string versionText;
  std::vector<std::pair<std::string, std::string>> values;
  uint32_t flags = 0, language = 0x0407, codePage = 0x04B0;
  std::optional<uint32_t> flagsMask;
  for (size_t i = 0; i < options.size(); i += 2) {
    const std::string& name = options[i];
    if (i + 1 >= options.size()) return Usage((name + " needs a value").c_str());
    const std::string& value = options[i + 1];
    std::optional<uint32_t> hex;
    if (name == "--file-version") {
      version = platform::ParseFileVersion(value);
      if (!version) return Usage("--file-version takes up to four numbers 0-65535 separated by dots");
      versionText = value;
    } else if (name == "--internal-name") {
      values.emplace_back("InternalName", value);
    } else if (name == "--string") {
      const size_t eq = value.find('=');
      if (eq == 0 || eq == std::string::npos) return Usage("--string takes NAME=VALUE");
      values.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "--flags" || name == "--flags-mask") {
      if (!(hex = ParseHex(value, 0xFFFFFFFF))) return Usage((name + " takes a hexadecimal number").c_str());
      (name == "--flags" ? flags : flagsMask.emplace()) = *hex;
    } else if (name == "--lang" || name == "--codepage") {
      if (!(hex = ParseHex(value, 0xFFFF))) return Usage((name + " takes a hexadecimal number up to FFFF").c_str());
      (name == "--lang" ? language : codePage) = *hex;
    } else {
      return Usage(("unknown option " + name).c_str());
    }
  }
  if (!version) return Usage("embed needs --file-version");

  platform::VersionSpec spec;
  spec.fileVersion = *version;
  spec.flags = flags;
  // Flags given without a mask are made valid by the default mask.
  spec.flagsMask = flagsMask.value_or(0x3F | flags);
  platform::VersionStringTable table;
  table.language = static_cast<uint16_t>(language);
  table.codePage = static_cast<uint16_t>(codePage);
  table.values.emplace_back("FileVersion", versionText);
  for (auto& v : values) table.values.push_back(std::move(v));
  spec.tables.push_back(std::move(table));

  const std::string block = platform::BuildVersionBlock(spec);
  if (block.empty()) {
    std::fprintf(stderr, "tavelin-versioninfo: the string values make the resource longer than 64 KiB\n");
    return 1;
  }
  std::string error;
  if (!platform::EmbedVersionBlockInElf(path, block, &error)) {
    std::fprintf(stderr, "tavelin-versioninfo: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() < 2) return Usage(nullptr);
  if (args[0] == "show") {
    if (args.size() != 2) return Usage("show takes exactly one FILE");
    return Show(args[1]);
  }
  if (args[0] == "embed") return Embed(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  return Usage(("unknown command " + args[0]).c_str());
}
