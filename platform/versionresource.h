// Version resources of executables: the VS_VERSIONINFO structure, found in
// PE files as the RT_VERSION resource and in ELF files as the section
// ".versioninfo". One reader serves both; queries walk the structure by
// sub-block path the way VerQueryValue does ("\" for the fixed file
// information, "\VarFileInfo\Translation", "\StringFileInfo\040704b0\Name").
//
// Files come from program folders anyone can write to, so every length and
// offset is checked against what was read: damaged input yields "none",
// never a read outside a buffer or an unbounded walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

/// The fixed file information (VS_FIXEDFILEINFO) of a version resource.
struct FixedFileInfo {
  uint32_t fileVersionMS = 0;  // major << 16 | minor
  uint32_t fileVersionLS = 0;  // release << 16 | build
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  uint32_t fileDateMS = 0;
  uint32_t fileDateLS = 0;
};

/// One entry of the translation table: language and code page.
struct VersionTranslation {
  uint16_t language = 0;
  uint16_t codePage = 0;
};

/// One string value with the key of the string table holding it.
struct VersionStringValue {
  std::string table;  // e.g. "040704b0" as stored
  std::string name;
  std::string value;
};

/// A VS_VERSIONINFO block and the queries on it.
class VersionResource {
 public:
  /// Takes a block whose root node ("VS_VERSION_INFO") is well formed and
  /// lies within `bytes`; bytes after the root's length are dropped.
  /// nullopt for anything else.
  static std::optional<VersionResource> FromBlock(std::string_view bytes);

  /// The block as stored (the root node's length).
  const std::string& Block() const { return block_; }

  /// The root's fixed file information; nullopt when the root carries none
  /// (too short, or not signed 0xFEEF04BD).
  std::optional<FixedFileInfo> FixedInfo() const;

  /// The entries of "\VarFileInfo\Translation" in stored order; empty when
  /// the table is missing.
  std::vector<VersionTranslation> Translations() const;

  /// The raw value bytes of the node at `subBlock` (components separated by
  /// backslashes, keys compared without case of A-Z); nullopt when a
  /// component is missing. "\" or "" is the root.
  std::optional<std::string> QueryValue(std::string_view subBlock) const;

  /// The value of the node at `subBlock` read as UTF-16 text up to its first
  /// NUL, in UTF-8; nullopt when the node is missing.
  std::optional<std::string> QueryString(std::string_view subBlock) const;

  /// Every string value of every string table below "StringFileInfo", in
  /// stored order (for listings).
  std::vector<VersionStringValue> Strings() const;

 private:
  explicit VersionResource(std::string block) : block_(std::move(block)) {}
  std::string block_;
};

/// The version block inside a whole file image (PE or ELF, detected from
/// the first bytes); nullopt when the image holds none or is damaged.
std::optional<std::string> FindVersionBlock(std::string_view image);

/// The version resource of the file at a Windows path; nullopt when the
/// path does not map, the file cannot be read or holds no resource. Reads
/// only headers, tables and the resource itself, never the whole file.
std::optional<VersionResource> ReadVersionResource(const std::string& windowsPath);

/// The same for a host path (tools that are given host paths).
std::optional<VersionResource> ReadVersionResourceAtHostPath(const std::string& hostPath);

/// UTF-16LE bytes as UTF-8; unpaired surrogates become U+FFFD, an odd last
/// byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes);

/// UTF-8 text as UTF-16LE bytes (no terminator); invalid sequences become
/// U+FFFD.
std::string Utf8ToUtf16Le(std::string_view text);

}  // namespace platform
