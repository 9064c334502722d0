// Locale and clock: the decimal separator, the short date and long time
// formats of the system locale, and the current local time. Behind an
// interface so that tests fix them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct LocalDateTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

class LocaleClock {
 public:
  virtual ~LocaleClock() = default;
  /// The decimal separator of the system locale ('.' or ',' usually).
  virtual char DecimalSeparator();
  /// Short date format in Qt's notation ("dd.MM.yyyy"), from the system
  /// locale's time settings (LC_TIME).
  virtual std::string ShortDateFormat();
  /// Long time format in Qt's notation ("HH:mm:ss"), from the same.
  virtual std::string LongTimeFormat();
  /// The current local date and time.
  virtual LocalDateTime Now();
};

/// The locale in effect: the system's unless a test installed another.
LocaleClock& Locale();

/// Installs a locale for tests (nullptr restores the system's). Returns the
/// one that was in effect.
LocaleClock* SetLocale(LocaleClock* locale);

/// Qt's notation of a date or time format in strftime notation, as the C
/// library's locale data write them ("%d.%m.%Y" gives "dd.MM.yyyy"):
/// letters outside conversions quoted, time zones and conversions without
/// a place in a date or time text left out. The empty text for an empty
/// format.
std::string QtFormatFromStrftime(std::string_view format);

/// The date-time text used in every file the system writes: the short date,
/// one blank and the long time, the time left out at exactly midnight.
std::string DateTimeText(const LocalDateTime& t);

/// DateTimeText of the current local time.
std::string NowText();

/// The local date-time packed in a 32-bit DOS date-time; 1 Jan 1980 00:00
/// when the value holds no valid date and time.
LocalDateTime FromDosDateTime(uint32_t dos);

}  // namespace platform
