#include "platform/locale.h"

#include <langinfo.h>
#include <locale.h>

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform {

namespace {

LocaleClock* current = nullptr;

LocaleClock& SystemLocale() {
  static LocaleClock system;
  return system;
}

/// A Qt time format without its time-zone part ("t" letters outside quotes
/// and the blanks around them). Windows time formats never show a zone, and
/// the date-time text goes into files where a zone name would only differ
/// from machine to machine.
std::string WithoutTimeZone(const QString& format) {
  QString result;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) continue;
    result += c;
  }
  return result.simplified().toStdString();
}

// A format of the system locale's own time settings (LC_TIME, from
// LC_ALL, LC_TIME or LANG as the C library reads them) in Qt's notation;
// the empty text when that locale is not installed.
std::string ReadLcTimeFormat(nl_item item) {
  const locale_t time = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (!time) return {};
  std::string format = QtFormatFromStrftime(nl_langinfo_l(item, time));
  freelocale(time);
  return format;
}

// Opening a locale reads and maps its files: a run that writes many time
// stamps reads the formats once for each setting of the variables that
// choose the locale, not once for every text.
std::string LcTimeFormat(nl_item item) {
  std::string key = std::to_string(item);
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"}) {
    const char* value = std::getenv(name);
    key += value ? "\n=" + std::string(value) : "\n";
  }
  static std::mutex mutex;
  static std::map<std::string, std::string> formats;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = formats.find(key);
  if (found != formats.end()) return found->second;
  std::string format = ReadLcTimeFormat(item);
  formats.emplace(std::move(key), format);
  return format;
}

// Qt's notation of one strftime conversion; nullopt for one that has no
// place in the system's date and time texts (time zones, week numbers).
std::optional<std::string_view> QtConversion(char conversion) {
  switch (conversion) {
    case 'a': return "ddd";
    case 'A': return "dddd";
    case 'b':
    case 'h': return "MMM";
    case 'B': return "MMMM";
    case 'd': return "dd";
    case 'e': return "d";
    case 'm': return "MM";
    case 'y': return "yy";
    case 'Y':
    case 'G': return "yyyy";
    case 'H': return "HH";
    case 'k': return "H";
    case 'I': return "hh";
    case 'l': return "h";
    case 'M': return "mm";
    case 'S': return "ss";
    case 'p': return "AP";
    case 'P': return "ap";
    case 'T': return "HH:mm:ss";
    case 'R': return "HH:mm";
    case 'r': return "hh:mm:ss AP";
    case 'D': return "MM/dd/yy";
    case 'F': return "yyyy-MM-dd";
    case 'n':
    case 't': return " ";
    default: return std::nullopt;
  }
}

}  // namespace

std::string QtFormatFromStrftime(std::string_view format) {
  std::string result;
  std::string literal;  // letters waiting to be quoted
  const auto flushLiteral = [&] {
    if (literal.empty()) return;
    result += '\'' + literal + '\'';
    literal.clear();
  };
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      // Letters and quotes mean something in Qt's notation; everything else
      // stands for itself.
      if (c == '\'') {
        flushLiteral();
        result += "''";
      } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        literal += c;
      } else {
        flushLiteral();
        result += c;
      }
      continue;
    }
    // Flags, a field width and the E and O modifiers change only padding or
    // the numerals; of them only "-" (no padding) has a counterpart in Qt's
    // notation.
    size_t j = i + 1;
    bool unpadded = false;
    while (j < format.size() &&
           (std::string_view("-_0^#").find(format[j]) != std::string_view::npos ||
            (format[j] >= '0' && format[j] <= '9') || format[j] == 'E' || format[j] == 'O'))
      unpadded |= format[j++] == '-';
    if (j >= format.size()) break;
    i = j;
    flushLiteral();
    if (format[j] == '%') {
      result += '%';
    } else if (const std::optional<std::string_view> qt = QtConversion(format[j])) {
      // "dd", "MM", "HH", "hh", "mm" and "ss" without padding are one letter.
      const bool numeric = qt->size() == 2 && (*qt)[0] == (*qt)[1] && (*qt)[0] != 'y';
      result += unpadded && numeric ? qt->substr(0, 1) : *qt;
    }
  }
  flushLiteral();
  // A dropped time zone leaves its blank behind.
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

char LocaleClock::DecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  // A separator outside ASCII cannot stand in a single-byte text; the point
  // is what every number the system reads is written with anyway.
  if (point.size() != 1 || point[0].unicode() > 0x7F) return '.';
  return static_cast<char>(point[0].unicode());
}

// The formats come from the C library's time settings of the system
// locale: Qt's own tables give other formats for some locales (a two-digit
// year for German). Qt's are taken only when that locale is not installed.
std::string LocaleClock::ShortDateFormat() {
  const std::string format = LcTimeFormat(D_FMT);
  if (!format.empty()) return format;
  return QLocale::system().dateFormat(QLocale::ShortFormat).toStdString();
}

std::string LocaleClock::LongTimeFormat() {
  const std::string format = LcTimeFormat(T_FMT);
  if (!format.empty()) return format;
  return WithoutTimeZone(QLocale::system().timeFormat(QLocale::LongFormat));
}

LocalDateTime LocaleClock::Now() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  return {d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()};
}

LocaleClock& Locale() { return current ? *current : SystemLocale(); }

LocaleClock* SetLocale(LocaleClock* locale) {
  LocaleClock* previous = &Locale();
  current = locale;
  return previous;
}

std::string DateTimeText(const LocalDateTime& t) {
  LocaleClock& locale = Locale();
  const QLocale names = QLocale::system();
  const QDate date(t.year, t.month, t.day);
  std::string text =
      names.toString(date, QString::fromStdString(locale.ShortDateFormat())).toStdString();
  // Only the very first millisecond of a day counts as midnight; a time one
  // millisecond later is written out as 00:00:00.
  if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0) return text;
  const QTime time(t.hour, t.minute, t.second, t.millisecond);
  text += ' ';
  text += names.toString(time, QString::fromStdString(locale.LongTimeFormat())).toStdString();
  return text;
}

std::string NowText() { return DateTimeText(Locale().Now()); }

LocalDateTime FromDosDateTime(uint32_t dos) {
  const uint32_t date = dos >> 16;
  const uint32_t time = dos & 0xFFFF;
  LocalDateTime t;
  t.year = 1980 + static_cast<int>(date >> 9);
  t.month = static_cast<int>((date >> 5) & 0x0F);
  t.day = static_cast<int>(date & 0x1F);
  t.hour = static_cast<int>(time >> 11);
  t.minute = static_cast<int>((time >> 5) & 0x3F);
  t.second = static_cast<int>(time & 0x1F) * 2;
  // A packed value that holds no date or time (0 for a stamp outside the
  // packed range) reads as the earliest date the packed form holds.
  if (!QDate::isValid(t.year, t.month, t.day) || !QTime::isValid(t.hour, t.minute, t.second))
    return LocalDateTime{};
  return t;
}

}  // namespace platform
