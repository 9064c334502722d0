#include "support/uIni.h"

#include <QString>

#include <cstdint>
#include <string_view>

#include "platform/filesystem.h"
#include "platform/self.h"
#include "platform/system.h"
#include "support/uFiles.h"
#include "support/uReadMemo.h"
#include "support/uStrings.h"

namespace {

// The longest value delivered, in bytes, as a 2048-byte buffer with its
// terminating NUL holds it.
constexpr size_t kMaxValueBytes = 2047;

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

/// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (size_t i = 2; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += length;
  }
  return true;
}

std::string FromWindows1252(std::string_view bytes) {
  // 0x80 to 0x9F; the five unassigned bytes keep their own code point.
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    AppendUtf8(out, c >= 0x80 && c <= 0x9F ? kHigh[c - 0x80] : c);
  }
  return out;
}

/// UTF-8 of UTF-16 code units (after the byte-order mark), up to the first
/// U+0000. An unpaired surrogate becomes U+FFFD; an odd last byte is dropped.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const auto unit = [&](size_t i) -> uint32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (cp == 0) break;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t next = unit(i + 2);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
        i += 2;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

/// The file's text in UTF-8, ending at its first NUL character as a C
/// string would.
std::string DecodeContent(std::string_view content) {
  if (content.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(content[0]);
    const auto b1 = static_cast<unsigned char>(content[1]);
    if (b0 == 0xFF && b1 == 0xFE) return FromUtf16(content.substr(2), false);
    if (b0 == 0xFE && b1 == 0xFF) return FromUtf16(content.substr(2), true);
  }
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  content = content.substr(0, content.find('\0'));
  // A file that is not UTF-8 comes from an editor that wrote the Windows
  // code page.
  if (IsValidUtf8(content)) return std::string(content);
  return FromWindows1252(content);
}

std::string_view TrimBlanks(std::string_view s) {
  const size_t begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  const size_t end = s.find_last_not_of(" \t");
  return s.substr(begin, end - begin + 1);
}

/// Case-insensitive name comparison: ASCII letters directly, other letters
/// (umlauts) through Unicode case folding.
bool SameName(std::string_view a, std::string_view b) {
  bool ascii = true;
  if (a.size() == b.size()) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if ((x | y) & 0x80) {
        ascii = false;
        break;
      }
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    if (i == a.size()) return true;
  } else {
    for (const char c : a) ascii = ascii && !(c & 0x80);
    for (const char c : b) ascii = ascii && !(c & 0x80);
  }
  if (ascii) return false;
  return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
             .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())),
                      Qt::CaseInsensitive) == 0;
}

/// `text` cut to at most kMaxValueBytes, never inside a UTF-8 sequence.
std::string CutValue(std::string_view text) {
  if (text.size() <= kMaxValueBytes) return std::string(text);
  size_t end = kMaxValueBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

/// A value without blanks around it and without one pair of matching
/// quotation marks enclosing it.
std::string_view CleanValue(std::string_view value) {
  value = TrimBlanks(value);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

/// Whether a line is a section header ("[name]"); then `name` is its name.
bool SectionName(std::string_view line, std::string_view& name) {
  if (line.empty() || line.front() != '[') return false;
  const size_t close = line.find(']');
  name = TrimBlanks(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
  return true;
}

}  // namespace

std::string ReadIniValueFromText(const std::string& content, const std::string& section,
                                 const std::string& key, const std::string& defaultValue) {
  const std::string text = DecodeContent(content);
  const std::string_view wantedSection = TrimBlanks(section);
  const std::string_view wantedKey = TrimBlanks(key);

  // Only the first section of the name is searched, and the first line of
  // the key in it counts.
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = TrimBlanks(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;

    std::string_view name;
    if (SectionName(line, name)) {
      if (inSection) break;
      inSection = SameName(name, wantedSection);
      continue;
    }
    if (!inSection) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameName(TrimBlanks(line.substr(0, equals)), wantedKey))
      return CutValue(CleanValue(line.substr(equals + 1)));
  }
  return CutValue(defaultValue);
}

std::string ReadIniValue(const std::string& fileName, const std::string& section,
                         const std::string& key, const std::string& defaultValue) {
  try {
    std::string path = fileName;
    if (path.empty()) {
      const std::string exe = platform::ExecutablePath();
      if (exe.empty()) return CutValue(defaultValue);
      path = ChangeFileExt(exe, ".ini");
    }
    // A bare file name means a file in the Windows folder.
    if (path.find_first_of("\\/:") == std::string::npos)
      path = WithTrailingBackslash(platform::WindowsFolder()) + path;
    const std::optional<std::string> content = ReadIniText(path);
    if (!content) return CutValue(defaultValue);
    return ReadIniValueFromText(*content, section, key, defaultValue);
  } catch (...) {
    // Reading a settings value never fails its caller: out of memory on a
    // huge file ends in the default like an unreadable file.
    return defaultValue;
  }
}

std::optional<std::string> ReadIniText(const std::string& path) {
  try {
    return KeptFileHead(path, kMaxIniFileBytes);
  } catch (...) {
    // Out of memory on a huge file: as unreadable as a missing one.
    return std::nullopt;
  }
}
