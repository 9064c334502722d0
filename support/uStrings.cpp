/*
 * Stateless helpers on byte strings that return their result as a new string, so calls need no
 * order. Widths and positions count bytes, so a multi-byte character fills several places. PadText
 * takes its filler from RepeatChar; the others stand alone.
 */
#include "support/uStrings.h"

std::string RepeatChar(char c, int count) {
  if (count < 1) return {};
  return std::string(static_cast<size_t>(count), c);
}

std::string PadText(const std::string& text, char fill, int width, bool fillAtEnd) {
  // Signed subtraction gives a negative number for a text longer than width, hence no filler,
  // where size_t would wrap to a huge count.
  const long missing = static_cast<long>(width) - static_cast<long>(text.size());
  const std::string filler = missing > 0 ? RepeatChar(fill, static_cast<int>(missing)) : std::string();
  return fillAtEnd ? text + filler : filler + text;
}

std::string ReplaceChar(const std::string& text, char oldChar, char newChar) {
  if (oldChar == newChar) return text;
  std::string result = text;
  for (char& c : result)
    if (c == oldChar) c = newChar;
  return result;
}

std::string GetField(const std::string& text, int index, char separator) {
  if (index < 1 || text.empty()) return {};
  if (separator == '\0') separator = '\t';
  // One trailing separator closes the last field instead of opening an
  // empty one, so the walk below only needs to look for separators.
  size_t start = 0;
  for (int field = 1; field < index; ++field) {
    const size_t sep = text.find(separator, start);
    // For "a.b." field 2 is "b"; asking for field 3 meets the second separator at the last byte
    // and gives the empty text.
    if (sep == std::string::npos || sep + 1 >= text.size()) return {};
    start = sep + 1;
  }
  const size_t end = text.find(separator, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string TrimControl(const std::string& text) {
  // The unsigned casts below keep bytes from 128 up, which a signed char holds as negative and
  // would trim.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string WithTrailingBackslash(const std::string& text) {
  if (text.empty() || text.back() == '\\') return text;
  return text + '\\';
}

// Texts of up to three bytes stay as they are: "C:\" is kept, "C:\a\\" becomes "C:\a".
std::string WithoutTrailingBackslashes(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}
