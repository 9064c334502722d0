// Number conversion that accepts a point as decimal separator in every locale.
#pragma once

#include <string>

/// The number in `text`: first with every "." replaced by the locale's
/// decimal separator, then unchanged. Returns 0 and sets the failure flag
/// when neither converts; clears the flag on success.
double TextToFloat(const std::string& text);

/// Whether the last TextToFloat failed.
bool TextToFloatFailed();
