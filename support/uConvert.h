// Number conversion that accepts a point as decimal separator in every locale.
#pragma once

#include <string>

/// The number in `text`: first with every "." replaced by the locale's
/// decimal separator, then unchanged. Returns 0 and sets the failure flag
/// when neither converts; clears the flag on success.
double TextToFloat(const std::string& text);

/// Whether the last TextToFloat failed.
bool TextToFloatFailed();

/// `value` in the general number format: at most 15 significant digits,
/// the locale's decimal separator, no trailing zeros; fixed-point while the
/// leading digit lies between 10^-4 and 10^14, else "d,dddE-n" with no plus
/// sign. "0" for zero, "NAN", "INF" or "-INF" for the special values.
std::string FloatToText(double value);
