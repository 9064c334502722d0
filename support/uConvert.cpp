#include "support/uConvert.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "platform/locale.h"
#include "support/uStrings.h"

namespace {

bool lastConversionFailed = false;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Decimal magnitude of a validated mantissa and exponent: the power of ten
/// of its leading non-zero digit plus one, saturated; 0 for a zero mantissa.
long Magnitude(std::string_view digits, size_t pointAt, long exponent) {
  const size_t lead = digits.find_first_not_of("0.");
  if (lead == std::string_view::npos) return 0;
  const long beforePoint = lead < pointAt ? static_cast<long>(pointAt - lead)
                                          : -static_cast<long>(lead - pointAt - 1);
  return beforePoint + exponent;
}

/// The number in `text` under the strict grammar of the locale-dependent
/// conversion: blanks, an optional sign, digits with at most one `separator`,
/// an optional exponent ("E" or "e", optional sign, digits), blanks, nothing
/// else. nullopt when the text does not match or the value overflows.
std::optional<double> ConvertStrict(std::string_view text, char separator) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // The number is copied with "." as separator, so that the conversion below
  // does not depend on the C library's locale.
  std::string normalized;
  size_t pointAt = std::string::npos;
  bool seenDigit = false;
  for (; i < n; ++i) {
    if (IsDigit(text[i])) {
      normalized += text[i];
      seenDigit = true;
    } else if (text[i] == separator && pointAt == std::string::npos) {
      pointAt = normalized.size();
      normalized += '.';
    } else {
      break;
    }
  }
  if (!seenDigit) return std::nullopt;
  if (pointAt == std::string::npos) pointAt = normalized.size();
  const size_t mantissaLength = normalized.size();

  long exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    normalized += 'e';
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      normalized += text[i++];
    }
    const size_t digitsStart = i;
    for (; i < n && IsDigit(text[i]); ++i) {
      normalized += text[i];
      if (exponent < 1000000000L) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == digitsStart) return std::nullopt;
    if (negativeExponent) exponent = -exponent;
  }

  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;

  double value = 0;
  const char* first = normalized.data();
  const char* last = first + normalized.size();
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  if (end != last) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Out of range is reported for values too small as for values too large.
    // A value too small for a double converts to zero; only overflow fails.
    if (Magnitude(std::string_view(normalized).substr(0, mantissaLength), pointAt, exponent) > 0)
      return std::nullopt;
    value = 0;
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

double TextToFloat(const std::string& text) {
  lastConversionFailed = true;
  if (text.empty()) return 0;

  const char separator = platform::Locale().DecimalSeparator();
  // A point is accepted as decimal separator in every locale: the first
  // attempt puts the locale's separator in its place.
  const std::string localized = separator == '.' ? text : ReplaceChar(text, '.', separator);
  std::optional<double> value = ConvertStrict(localized, separator);
  if (!value && localized != text) value = ConvertStrict(text, separator);
  if (!value) return 0;

  lastConversionFailed = false;
  return *value;
}

bool TextToFloatFailed() { return lastConversionFailed; }

std::string FloatToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";

  // Rounded to 15 significant digits as "d.dddddddddddddde<exponent>".
  char buffer[40];
  const auto converted = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                       std::chars_format::scientific, 14);
  const std::string_view text(buffer, converted.ptr - buffer);
  const size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  std::string digits = std::string(text.substr(0, 1)) + std::string(text.substr(2, e - 2));
  digits.erase(digits.find_last_not_of('0') + 1);

  const char separator = platform::Locale().DecimalSeparator();
  std::string result = value < 0 ? "-" : "";
  if (exponent > 14 || exponent < -4) {
    result += digits.substr(0, 1);
    if (digits.size() > 1) result += separator + digits.substr(1);
    return result + "E" + std::to_string(exponent);
  }
  if (exponent < 0) return result + "0" + separator + std::string(-exponent - 1, '0') + digits;
  const size_t integerDigits = static_cast<size_t>(exponent) + 1;
  if (digits.size() <= integerDigits)
    return result + digits + std::string(integerDigits - digits.size(), '0');
  return result + digits.substr(0, integerDigits) + separator + digits.substr(integerDigits);
}
