// A fixed locale and clock for tests: installed while the object lives.
#pragma once

#include <string>

#include "platform/locale.h"

namespace testing_support {

/// Replaces the system locale and clock with fixed values for its lifetime:
/// the given decimal separator, the formats "dd.MM.yyyy" and "HH:mm:ss"
/// (both changeable), and a clock that stands still at a settable time.
class FixedLocale : public platform::LocaleClock {
 public:
  explicit FixedLocale(char decimalSeparator = ',') : separator_(decimalSeparator) {
    previous_ = platform::SetLocale(this);
  }
  ~FixedLocale() override { platform::SetLocale(previous_); }
  FixedLocale(const FixedLocale&) = delete;
  FixedLocale& operator=(const FixedLocale&) = delete;

  char DecimalSeparator() override { return separator_; }
  std::string ShortDateFormat() override { return dateFormat_; }
  std::string LongTimeFormat() override { return timeFormat_; }
  platform::LocalDateTime Now() override { return now_; }

  void SetDecimalSeparator(char separator) { separator_ = separator; }
  void SetFormats(const std::string& shortDate, const std::string& longTime) {
    dateFormat_ = shortDate;
    timeFormat_ = longTime;
  }
  void SetNow(const platform::LocalDateTime& now) { now_ = now; }

 private:
  platform::LocaleClock* previous_;
  char separator_;
  std::string dateFormat_ = "dd.MM.yyyy";
  std::string timeFormat_ = "HH:mm:ss";
  platform::LocalDateTime now_{2026, 3, 14, 9, 26, 53, 0};
};

}  // namespace testing_support
