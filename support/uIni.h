// Reading single values from INI settings files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

/// The value of `key` in `section` of the INI file `fileName` (empty: the
/// launcher's path with ".ini"); `defaultValue` when the file, section or
/// key is missing or unreadable. Never raises.
std::string ReadIniValue(const std::string& fileName, const std::string& section,
                         const std::string& key, const std::string& defaultValue);

/// The same lookup on a file's content already read (for tests and fuzzing):
/// the content may be UTF-8, UTF-16 with byte-order mark, or Windows-1252;
/// the result is UTF-8.
std::string ReadIniValueFromText(const std::string& content, const std::string& section,
                                 const std::string& key, const std::string& defaultValue);

/// The most bytes of a settings file that are read; a longer file is read
/// that far. Settings files are small; the cap only keeps a wrong file from
/// filling the memory.
inline constexpr size_t kMaxIniFileBytes = 64u << 20;

/// The bytes of the INI file at `path` as ReadIniValue reads them (kept for
/// the start while a ReadMemo lives, support/uReadMemo.h); nullopt when the
/// file cannot be read or held in memory. Never raises.
std::optional<std::string> ReadIniText(const std::string& path);
