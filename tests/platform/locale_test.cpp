/*
 * Turns local times into text, unpacks DOS stamps, translates strftime formats into Qt notation
 * and exchanges the installed locale, and checks the results of each. `DateTimeText` and `NowText`
 * read their formats from whichever object `Locale()` returns, so tests that expect exact text
 * first put a `FixedLocale` on the stack. That object installs itself and gives the earlier one
 * back at the end of its scope. One test installs a real `LocaleClock` by hand and must put the
 * former one back itself.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <filesystem>

#include "platform/filesystem.h"
#include "testing/FixedLocale.h"
#include "testing/TempDir.h"

namespace {

using platform::LocalDateTime;

struct DateTimeCase {
  LocalDateTime time;
  const char* expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const DateTimeCase& c, std::ostream* os) { *os << c.expected; }

class DateTimeTextTable : public testing::TestWithParam<DateTimeCase> {};

TEST_P(DateTimeTextTable, Formats) {
  testing_support::FixedLocale locale;
  EXPECT_EQ(platform::DateTimeText(GetParam().time), GetParam().expected);
}

// The time is left out only when hour, minute, second and millisecond are all zero: one
// millisecond past midnight brings back "00:00:00". Milliseconds are cut, not rounded, so
// 23:59:59.999 stays on 31.12.
INSTANTIATE_TEST_SUITE_P(Cases, DateTimeTextTable, testing::Values(
    DateTimeCase{{2026, 3, 14, 9, 26, 53, 0}, "14.03.2026 09:26:53"},
    DateTimeCase{{2026, 3, 14, 0, 0, 0, 0}, "14.03.2026"},
    DateTimeCase{{2026, 3, 14, 0, 0, 0, 1}, "14.03.2026 00:00:00"},
    DateTimeCase{{2026, 3, 14, 0, 0, 1, 0}, "14.03.2026 00:00:01"},
    DateTimeCase{{2026, 12, 31, 23, 59, 59, 999}, "31.12.2026 23:59:59"},
    DateTimeCase{{1999, 1, 2, 12, 0, 0, 0}, "02.01.1999 12:00:00"}));

TEST(DateTimeText, FollowsTheLocaleFormats) {
  testing_support::FixedLocale locale;
  // A single `H` writes the hour without a leading zero while `mm` keeps it, hence "7:05". The
  // format has no seconds, so the text has none.
  locale.SetFormats("yyyy-MM-dd", "H:mm");
  EXPECT_EQ(platform::DateTimeText({2026, 5, 1, 7, 5, 0, 0}), "2026-05-01 7:05");
}

TEST(NowText, ReadsTheInstalledClock) {
  testing_support::FixedLocale locale;
  locale.SetNow({2027, 8, 9, 10, 11, 12, 13});
  EXPECT_EQ(platform::NowText(), "09.08.2027 10:11:12");
}

TEST(Locale, SetLocaleInstallsAndRestores) {
  platform::LocaleClock& system = platform::Locale();
  {
    // The inner block ends this object's life, and that alone must bring the former locale back;
    // the test makes no call to restore it.
    testing_support::FixedLocale locale(';');
    EXPECT_EQ(&platform::Locale(), &locale);
    EXPECT_EQ(platform::Locale().DecimalSeparator(), ';');
  }
  EXPECT_EQ(&platform::Locale(), &system);
}

TEST(Locale, SystemFormatsShowNoTimeZone) {
  platform::LocaleClock& system = platform::Locale();
  const std::string time = system.LongTimeFormat();
  EXPECT_NE(time.find("mm"), std::string::npos) << time;
  // In Qt's time notation a `t` stands for the time zone.
  EXPECT_EQ(time.find('t'), std::string::npos) << time;
  EXPECT_FALSE(system.ShortDateFormat().empty());
  // The separator depends on the machine's settings, so either common one is accepted.
  const char separator = system.DecimalSeparator();
  EXPECT_TRUE(separator == '.' || separator == ',') << separator;
}

struct StrftimeCase {
  const char* strftime;
  const char* qt;
};
void PrintTo(const StrftimeCase& c, std::ostream* os) { *os << c.strftime; }

class StrftimeTable : public testing::TestWithParam<StrftimeCase> {};

TEST_P(StrftimeTable, BecomesQtNotation) {
  EXPECT_EQ(platform::QtFormatFromStrftime(GetParam().strftime), GetParam().qt);
}

// The time settings of real locales, and what could go wrong in them.
INSTANTIATE_TEST_SUITE_P(Cases, StrftimeTable, testing::Values(
    StrftimeCase{"%d.%m.%Y", "dd.MM.yyyy"},            // German
    StrftimeCase{"%T", "HH:mm:ss"},
    StrftimeCase{"%m/%d/%Y", "MM/dd/yyyy"},            // US English
    StrftimeCase{"%r", "hh:mm:ss AP"},
    StrftimeCase{"%I:%M:%S %p", "hh:mm:ss AP"},
    StrftimeCase{"%m/%d/%y", "MM/dd/yy"},              // C
    StrftimeCase{"%H:%M:%S", "HH:mm:ss"},
    StrftimeCase{"%Y-%m-%d", "yyyy-MM-dd"},
    StrftimeCase{"%F", "yyyy-MM-dd"},
    StrftimeCase{"%e/%m/%y", "d/MM/yy"},
    StrftimeCase{"%H:%M:%S %Z", "HH:mm:ss"},           // no time zone
    StrftimeCase{"%-d.%-m.%Ey", "d.M.yy"},             // flags and modifiers
    StrftimeCase{"%Y\u5E74%m\u6708%d\u65E5", "yyyy\u5E74MM\u6708dd\u65E5"},  // Japanese
    StrftimeCase{"%Hh%M", "HH'h'mm"},                  // letters are quoted
    StrftimeCase{"%d de %B de %Y", "dd 'de' MMMM 'de' yyyy"},
    StrftimeCase{"%H'%M", "HH''mm"},
    StrftimeCase{"100%%", "100%"},
    StrftimeCase{"%", ""},
    StrftimeCase{"", ""}));

// The system locale's own time settings decide, not Qt's tables (which
// give German a two-digit year). The locale is built into a temporary
// folder, so the test needs no locale installed on the machine.
TEST(Locale, SystemFormatsComeFromTheTimeSettings) {
  testing_support::TempDir dir;
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + dir.host("de_DE.UTF-8") + "' >/dev/null 2>&1";
  (void)std::system(command.c_str());
  // The presence of the built folder decides, not the exit status of the command, which is dropped
  // above.
  if (!std::filesystem::exists(dir.host("de_DE.UTF-8")))
    GTEST_SKIP() << "localedef cannot build de_DE";
  testing_support::ScopedEnv path("LOCPATH", dir.host().c_str());
  testing_support::ScopedEnv time("LC_TIME", nullptr);
  // `LC_ALL` outranks the other locale variables. It is set before the `LocaleClock` below is
  // made, so the object cannot have picked up the machine's own settings.
  testing_support::ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  platform::LocaleClock system;
  EXPECT_EQ(system.ShortDateFormat(), "dd.MM.yyyy");
  EXPECT_EQ(system.LongTimeFormat(), "HH:mm:ss");
  // `system` lives on the stack, so `previous` has to be back before the function ends. The check
  // in between is an EXPECT because a failing ASSERT would return before the restore.
  platform::LocaleClock* previous = platform::SetLocale(&system);
  EXPECT_EQ(platform::DateTimeText({2026, 3, 4, 9, 5, 7, 0}), "04.03.2026 09:05:07");
  platform::SetLocale(previous);
}

// Packs the date into the upper 16 bits and the time into the lower ones, with seconds halved.
// 2026-12-31 23:59:58 gives 0x5D9F for the date (46, 12, 31) and 0xBF7D for the time (23, 59, 29).
// Nothing is range-checked, which lets a later test pack a month 13.
uint32_t PackDos(int year, int month, int day, int hour, int minute, int second) {
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return date << 16 | time;
}

TEST(FromDosDateTime, UnpacksEveryField) {
  // The seconds are even because the packed form counts in steps of two. 2107 is the last year
  // that seven bits above 1980 can hold.
  const struct { int y, mo, d, h, mi, s; } cases[] = {
      {1980, 1, 1, 0, 0, 0}, {2026, 12, 31, 23, 59, 58}, {2107, 6, 15, 12, 30, 30}};
  for (const auto& c : cases) {
    const LocalDateTime t = platform::FromDosDateTime(PackDos(c.y, c.mo, c.d, c.h, c.mi, c.s));
    EXPECT_EQ(t.year, c.y);
    EXPECT_EQ(t.month, c.mo);
    EXPECT_EQ(t.day, c.d);
    EXPECT_EQ(t.hour, c.h);
    EXPECT_EQ(t.minute, c.mi);
    EXPECT_EQ(t.second, c.s);
    EXPECT_EQ(t.millisecond, 0);
  }
}

TEST(FromDosDateTime, RoundTripsTheFileTimesOfListings) {
  // Winter and summer time, the first and the last moment DOS can hold.
  const LocalDateTime cases[] = {{2026, 1, 15, 8, 30, 44}, {2026, 7, 1, 23, 59, 58},
                                 {1980, 1, 1, 0, 0, 0}, {2107, 12, 31, 23, 59, 58}};
  for (const LocalDateTime& c : cases) {
    // The stamp that reads as `c` with the offset local time has now.
    const QDateTime local(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second),
                          Qt::UTC);
    // The wall-clock time was read as UTC above, so taking the offset away gives the real moment:
    // two hours east of UTC, 08:30:44 becomes 06:30:44 UTC.
    const int64_t offset = QDateTime::currentDateTime().offsetFromUtc();
    // Just under half a second is added to show that a fraction does not push the result into
    // another second.
    const int64_t ns = (local.toSecsSinceEpoch() - offset) * 1000000000 + 999999999 / 2;
    const LocalDateTime t = platform::FromDosDateTime(platform::ToLocalDosDateTime(ns));
    EXPECT_EQ(platform::DateTimeText(t), platform::DateTimeText(c))
        << local.toString().toStdString();
  }
}

// A stamp outside the packed range (packed as 0) reads as the earliest date
// the packed form holds instead of an empty text.
TEST(FromDosDateTime, ValuesWithoutADateReadAsTheEarliestDate) {
  testing_support::FixedLocale locale;
  // Month 13, 30 February and hour 25 fit their bit fields but name no real moment. The last one
  // shows that a bad time also discards a good date.
  for (const uint32_t dos : {0u, PackDos(2026, 13, 1, 0, 0, 0), PackDos(2026, 2, 30, 0, 0, 0),
                             PackDos(2026, 2, 3, 25, 0, 0)}) {
    EXPECT_EQ(platform::DateTimeText(platform::FromDosDateTime(dos)), "01.01.1980") << dos;
  }
  // 365 days before the epoch is the start of 1969, too early for a form that begins in 1980.
  EXPECT_EQ(platform::DateTimeText(platform::FromDosDateTime(platform::ToLocalDosDateTime(
                INT64_C(-86400) * 365 * 1000000000))),
            "01.01.1980");
}

}  // namespace
