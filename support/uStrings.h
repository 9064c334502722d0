// Text operations on byte strings with 1-based field numbers.
#pragma once

#include <string>

/// `count` copies of `c`; the empty text when count is below 1.
std::string RepeatChar(char c, int count);

/// `text` filled with `fill` up to `width` characters, at the end
/// (left-aligned) or in front (right-aligned). Never cuts a longer text.
std::string PadText(const std::string& text, char fill, int width, bool fillAtEnd);

/// `text` with every `oldChar` replaced by `newChar`.
std::string ReplaceChar(const std::string& text, char oldChar, char newChar);

/// Field `index` (1-based) of `text` split at `separator` (character 0 means
/// TAB); the empty text when the index is 0, negative or beyond the last
/// field. One trailing separator opens no further field.
std::string GetField(const std::string& text, int index, char separator);

/// Lower case of the letters A to Z only; every other byte stays.
std::string LowerAscii(std::string text);

/// `text` without leading and trailing characters up to code 32.
std::string TrimControl(const std::string& text);

/// `text` with a backslash appended unless it ends in one (an empty text
/// stays empty).
std::string WithTrailingBackslash(const std::string& text);

/// A folder path without its trailing backslashes; a drive root ("C:\\")
/// keeps its own.
std::string WithoutTrailingBackslashes(std::string path);
