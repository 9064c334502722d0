// tavelin-versioninfo: shows the version resource of a PE or ELF file, and
// writes one into an ELF file (the build gives the launcher its own this
// way; administrators can stamp Linux builds of the application programs).

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/versionresource.h"
#include "platform/versionwriter.h"
#include "tools/cli/CommandLine.h"

namespace {

// Command-line front end that prints a file's version resource or builds one from options and
// embeds it in an ELF file. main parses the arguments, settles general requests, checks the
// command and its single file operand, then hands over to Show or Embed. Those two do their file
// work through the platform functions and share no state. Their return value becomes the exit
// status, so each failure path prints its own message first.
const cli::Tool kTool = {
    "tavelin-versioninfo",
    "Usage: tavelin-versioninfo show FILE\n"
    "       tavelin-versioninfo embed FILE --file-version A.B.C.D [OPTION]...\n"
    "\n"
    "show prints the version resource of FILE, a Linux (ELF) or Windows (PE)\n"
    "program: file and product version, file flags, translations and string\n"
    "values. embed writes a version resource into FILE, a Linux (ELF) program,\n"
    "in place of the one it has; the string table holds FileVersion and the\n"
    "values given.\n"
    "\n"
    "Options of embed:\n"
    "  --file-version A.B.C.D  file and product version: up to four numbers from\n"
    "                          0 to 65535, separated by dots (required)\n"
    "  --internal-name NAME    the string value InternalName\n"
    "  --string NAME=VALUE     a further string value (may be given more than once)\n"
    "  --flags HEX             file flags (default 0)\n"
    "  --flags-mask HEX        the valid file flags (default 3F and the flags given)\n"
    "  --lang HEX              language of the string table (default 0407)\n"
    "  --codepage HEX          code page of the string table (default 04B0)\n"
    "\n"
    "Options:\n"
    "  --help                  print this help and exit\n"
    "  --version               print the version of this tool and exit\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  show: FILE does not exist or has no readable version resource;\n"
    "     embed: FILE is no ELF program that can take one, or the values make\n"
    "     it larger than 64 KiB\n"
    "  2  wrong call: unknown command or option, a missing or malformed value\n"
    "\n"
    "Example:\n"
    "  tavelin-versioninfo embed Zelvatversion_A/Tavelin_Zelvat.exe \\\n"
    "      --file-version 2026.1.0.0 --internal-name Tavelin\n"
    "  tavelin-versioninfo show Zelvatversion_A/Tavelin_Zelvat.exe\n"};

// The options of embed.
const std::initializer_list<cli::OptionSpec> kEmbedOptions = {
    {"--file-version", true}, {"--internal-name", true}, {"--string", true}, {"--flags", true},
    {"--flags-mask", true},   {"--lang", true},          {"--codepage", true}};

int WrongCall(const std::string& problem) { return cli::WrongCall(kTool, problem); }

// The whole text must be hexadecimal: strtoull stops at the first character it can't use, so
// anything but the terminator at end means a malformed value. Parsing in 64 bits lets "100000000"
// arrive as a number above max instead of being cut to 0, and an overflow yields the largest
// value, which fails the same test.
std::optional<uint32_t> ParseHex(const std::string& text, uint32_t max) {
  // strtoull would turn an empty text into 0 with end on the terminator, which looks like success.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 16);
  if (*end != '\0' || text[0] == '-' || text[0] == '+' || v > max) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// Each 32-bit half holds two 16-bit numbers, the higher one first: ms 0x07EA0001 and ls 0 give
// "2026.1.0.0".
std::string VersionText(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

// Why `path` gave no version resource: it is not there, it is a folder,
// it cannot be reached, or it holds none that can be read.
std::string WhyNoResource(const std::string& path) {
  // With an error_code, status reports failure here instead of throwing.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // Tested before error, because a missing file may set error as well and would then get the
  // vaguer message.
  if (status.type() == std::filesystem::file_type::not_found) return "the file does not exist";
  if (error) return "the file cannot be reached: " + error.message();
  if (std::filesystem::is_directory(status)) return "a folder, not a program file";
  return "no readable version resource";
}

int Show(const std::string& path) {
  const std::optional<platform::VersionResource> res = platform::ReadVersionResourceAtHostPath(path);
  if (!res) {
    std::fprintf(stderr, "tavelin-versioninfo: %s: %s\n", path.c_str(),
                 WhyNoResource(path).c_str());
    return cli::kExitFailure;
  }
  // A resource without fixed information still counts as success; its translations and strings are
  // printed all the same.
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
  return cli::kExitSuccess;
}

// Collects the options in the order given, then builds the block in memory and only then touches
// the file. Wrong values return before that point. A repeated option replaces the earlier value,
// except --string and --internal-name, which append an entry each time.
int Embed(const std::string& path, const std::vector<cli::Option>& options) {
  std::optional<std::array<uint16_t, 4>> version;
  std::string versionText;
  std::vector<std::pair<std::string, std::string>> values;
  uint32_t flags = 0, language = 0x0407, codePage = 0x04B0;
  std::optional<uint32_t> flagsMask;
  for (const auto& [name, value] : options) {
    std::optional<uint32_t> hex;
    if (name == "--file-version") {
      version = platform::ParseFileVersion(value);
      if (!version) return WrongCall("--file-version takes up to four numbers 0-65535 separated by dots");
      // Keeps the text as typed for the string table, so "2026.1" is not rewritten there as four
      // numbers.
      versionText = value;
    } else if (name == "--internal-name") {
      values.emplace_back("InternalName", value);
    } else if (name == "--string") {
      const size_t eq = value.find('=');
      // Only the first '=' separates, so "A=B=C" gives name A and value "B=C". An empty value is
      // accepted, an empty name is not.
      if (eq == 0 || eq == std::string::npos) return WrongCall("--string takes NAME=VALUE");
      values.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "--flags" || name == "--flags-mask") {
      // flagsMask is filled only when its option appears, so an explicit mask of 0 stays distinct
      // from none. Without one, --flags 40 leads to the mask 0x3F | 0x40 = 0x7F.
      if (!(hex = ParseHex(value, 0xFFFFFFFF))) return WrongCall(name + " takes a hexadecimal number");
      (name == "--flags" ? flags : flagsMask.emplace()) = *hex;
    } else {
      // Takes whatever the branches above leave, now --lang and --codepage. A new entry in
      // kEmbedOptions needs its own branch, or its value would end up in codePage.
      if (!(hex = ParseHex(value, 0xFFFF))) return WrongCall(name + " takes a hexadecimal number up to FFFF");
      (name == "--lang" ? language : codePage) = *hex;
    }
  }
  // Can only be checked after the loop, as the options may come in any order.
  if (!version) return WrongCall("embed needs --file-version");

  platform::VersionSpec spec;
  spec.fileVersion = *version;
  spec.flags = flags;
  // Flags given without a mask are made valid by the default mask.
  spec.flagsMask = flagsMask.value_or(0x3F | flags);
  platform::VersionStringTable table;
  // The limit of 0xFFFF given to ParseHex means these casts lose nothing.
  table.language = static_cast<uint16_t>(language);
  table.codePage = static_cast<uint16_t>(codePage);
  table.values.emplace_back("FileVersion", versionText);
  for (auto& v : values) table.values.push_back(std::move(v));
  spec.tables.push_back(std::move(table));

  const std::string block = platform::BuildVersionBlock(spec);
  // An empty block signals failure, and returning here leaves the file untouched.
  if (block.empty()) {
    std::fprintf(stderr, "tavelin-versioninfo: the string values make the resource longer than 64 KiB\n");
    return cli::kExitFailure;
  }
  std::string error;
  if (!platform::EmbedVersionBlockInElf(path, block, &error)) {
    std::fprintf(stderr, "tavelin-versioninfo: %s: %s\n", path.c_str(), error.c_str());
    return cli::kExitFailure;
  }
  return cli::kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  const cli::CommandLine line = cli::ReadCommandLine({argv + 1, argv + argc}, kEmbedOptions);
  // Comes before the operand checks; otherwise a request given without a command would be reported
  // as a wrong call.
  if (const std::optional<int> answered = cli::AnswerRequest(kTool, line)) return *answered;
  const std::vector<std::string>& operands = line.operands;
  if (operands.empty()) return WrongCall("needs a command, show or embed, and a FILE");
  const std::string& command = operands[0];
  // Checked before the operand count, so a mistyped command is named as unknown even when FILE is
  // missing too.
  if (command != "show" && command != "embed") return WrongCall("unknown command " + command);
  if (operands.size() != 2) return WrongCall(command + " takes exactly one FILE");
  if (command == "embed") return Embed(operands[1], line.options);
  // The parser gets embed's options whatever the command, so show has to refuse them itself.
  if (!line.options.empty()) return WrongCall("show takes no option " + line.options[0].name);
  return Show(operands[1]);
}
