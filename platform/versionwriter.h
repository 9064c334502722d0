// Writing version resources: builds a VS_VERSIONINFO block, embeds it into
// an ELF file as the section ".versioninfo" (the build gives the launcher its
// own resource this way), and makes small PE and ELF files holding a block
// (test fixtures, benchmarks). Paths here are host paths: the callers are
// tools and tests, not the system's own code.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

/// One string table: its translation and its values (name, value; UTF-8).
struct VersionStringTable {
  uint16_t language = 0x0407;
  uint16_t codePage = 0x04B0;
  std::vector<std::pair<std::string, std::string>> values;
};

/// What a version resource holds.
struct VersionSpec {
  std::array<uint16_t, 4> fileVersion{};  // major, minor, release, build
  std::optional<std::array<uint16_t, 4>> productVersion;  // default: fileVersion
  uint32_t flagsMask = 0x3F;
  uint32_t flags = 0;
  bool withFixedInfo = true;    // false: the root carries no fixed file information
  bool withTranslation = true;  // false: no "\VarFileInfo\Translation"
  /// One string table each; the translation table lists them in this order.
  std::vector<VersionStringTable> tables;
};

/// "A", "A.B", "A.B.C" or "A.B.C.D" with parts 0 to 65535 (missing parts
/// are 0); nullopt for anything else.
std::optional<std::array<uint16_t, 4>> ParseFileVersion(std::string_view text);

/// The usual fixture: file version `version` (as ParseFileVersion; an
/// unparsable text gives 0.0.0.0), one table 0407/04B0 with `values`.
VersionSpec SimpleVersionSpec(std::string_view version,
                              std::vector<std::pair<std::string, std::string>> values = {});

/// The VS_VERSIONINFO block for `spec` (the table keys are written as
/// upper-case hex, e.g. "040704B0"). Empty when it would exceed 64 KiB.
std::string BuildVersionBlock(const VersionSpec& spec);

/// Puts `block` into the ELF file at `hostPath` as its ".versioninfo"
/// section, replacing one that is there. The program headers and every
/// other section stay where they are, so the program still runs; the new
/// section and the section header table go to the end of the file (a
/// previous resource there is overwritten instead of piling up). Little-
/// endian 32- and 64-bit files. Returns false, with `error` set, when the
/// file is no such ELF file or cannot be written.
bool EmbedVersionBlockInElf(const std::string& hostPath, std::string_view block,
                            std::string* error = nullptr);

/// A small PE image (PE32+ or PE32) with one resource section holding
/// `block` as its RT_VERSION resource. Not runnable; for readers only.
std::string MakeMinimalPe(std::string_view block, bool pe32Plus = true);

/// Writes a PE file holding the resource for `spec`. `fillerBytes` puts a
/// section of that many real (non-sparse) bytes before the resource section.
/// Returns false when the file cannot be written.
bool WritePeWithVersion(const std::string& hostPath, const VersionSpec& spec,
                        uint64_t fillerBytes = 0);

/// Writes a tiny executable ELF program (it exits with code 0) carrying the
/// resource for `spec`, mode 0755: 64-bit for x86-64 and AArch64 hosts,
/// 32-bit (`elf64` false) for x86-64 hosts only. `fillerBytes` puts that many
/// real bytes between the code and the resource section. Returns false when
/// the file cannot be written or there is no code for the host.
bool WriteElfWithVersion(const std::string& hostPath, const VersionSpec& spec,
                         uint64_t fillerBytes = 0, bool elf64 = true);

/// Copies the ELF program `sourceHostPath` to `targetHostPath` (mode kept)
/// and embeds the resource for `spec` into the copy. Returns false on any
/// failure.
bool CopyElfWithVersion(const std::string& sourceHostPath, const std::string& targetHostPath,
                        const VersionSpec& spec);

}  // namespace platform
