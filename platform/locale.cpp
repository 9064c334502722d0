#include "platform/locale.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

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

}  // namespace

char LocaleClock::DecimalSeparator() {
  const QString point = QLocale::system().decimalPoint();
  // A separator outside ASCII cannot stand in a single-byte text; the point
  // is what every number the system reads is written with anyway.
  if (point.size() != 1 || point[0].unicode() > 0x7F) return '.';
  return static_cast<char>(point[0].unicode());
}

std::string LocaleClock::ShortDateFormat() {
  return QLocale::system().dateFormat(QLocale::ShortFormat).toStdString();
}

std::string LocaleClock::LongTimeFormat() {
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
