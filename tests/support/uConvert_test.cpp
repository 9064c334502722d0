/*
 * Checks the conversion between text and floating-point numbers under a chosen decimal separator.
 * Most cases are table rows; each test that converts sets up a FixedLocale first and keeps it
 * until it ends. TextToFloat reports failure through a flag that the next call overwrites, so
 * TextToFloatFailed has to be asked before another text is converted.
 */
#include "support/uConvert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/FixedLocale.h"

namespace {

struct ConvertCase {
  char separator;   // the locale's decimal separator
  const char* text;
  bool converts;
  double expected;  // when it converts
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConvertCase. Failures then name the text and separator instead of raw bytes.
void PrintTo(const ConvertCase& c, std::ostream* os) {
  *os << "'" << c.text << "' under '" << c.separator << "'";
}

class TextToFloatTable : public testing::TestWithParam<ConvertCase> {};

TEST_P(TextToFloatTable, Converts) {
  const ConvertCase& c = GetParam();
  testing_support::FixedLocale locale(c.separator);
  const double value = TextToFloat(c.text);
  EXPECT_EQ(TextToFloatFailed(), !c.converts);
  // A failed conversion has to return 0.0, whatever the row holds in expected.
  EXPECT_DOUBLE_EQ(value, c.converts ? c.expected : 0.0);
}

// Under a comma locale the point is accepted too, but only one separator in all: "1.234,5" fails
// rather than being read with a thousands point. "-2,5e3" is -2.5 times 1000, so -2500.
INSTANTIATE_TEST_SUITE_P(CommaLocale, TextToFloatTable, testing::Values(
    ConvertCase{',', "1.5", true, 1.5},
    ConvertCase{',', "1,5", true, 1.5},
    ConvertCase{',', "1.234,5", false, 0},
    ConvertCase{',', "1,2,3", false, 0},
    ConvertCase{',', "5.002001", true, 5.002001},
    ConvertCase{',', "-2,5e3", true, -2500},
    ConvertCase{',', "  7  ", true, 7}));

// Under a point locale the comma is refused. Spaces around the number are fine, a tab is not;
// digits on one side of the point are enough, but an exponent needs digits. Too large fails (1e400
// exceeds the double range of about 1.8e308), while too small succeeds with 0.
INSTANTIATE_TEST_SUITE_P(PointLocale, TextToFloatTable, testing::Values(
    ConvertCase{'.', "1.5", true, 1.5},
    ConvertCase{'.', "1,5", false, 0},
    ConvertCase{'.', "", false, 0},
    ConvertCase{'.', "   ", false, 0},
    ConvertCase{'.', " +12.25 ", true, 12.25},
    ConvertCase{'.', ".5", true, 0.5},
    ConvertCase{'.', "5.", true, 5},
    ConvertCase{'.', ".", false, 0},
    ConvertCase{'.', "-", false, 0},
    ConvertCase{'.', "1.2.3", false, 0},
    ConvertCase{'.', "1 000", false, 0},
    ConvertCase{'.', "1e3", true, 1000},
    ConvertCase{'.', "1E-2", true, 0.01},
    ConvertCase{'.', "1e", false, 0},
    ConvertCase{'.', "1e+", false, 0},
    ConvertCase{'.', "e5", false, 0},
    ConvertCase{'.', "1x", false, 0},
    ConvertCase{'.', "\t1", false, 0},
    ConvertCase{'.', "0x10", false, 0},
    ConvertCase{'.', "inf", false, 0},
    ConvertCase{'.', "nan", false, 0},
    ConvertCase{'.', "++1", false, 0},
    ConvertCase{'.', "1e400", false, 0},
    ConvertCase{'.', "-1e99999999999999999999", false, 0},
    ConvertCase{'.', "1e-400", true, 0},
    ConvertCase{'.', "0e99999", true, 0},
    ConvertCase{'.', "0.000000000000000000000000000000001e-300", true, 0}));

// Failure, success, failure: the flag must be cleared by a good call as well as set by a bad one.
TEST(TextToFloat, EveryCallSetsTheFlag) {
  testing_support::FixedLocale locale('.');
  TextToFloat("x");
  EXPECT_TRUE(TextToFloatFailed());
  TextToFloat("2");
  EXPECT_FALSE(TextToFloatFailed());
  TextToFloat("");
  EXPECT_TRUE(TextToFloatFailed());
}

TEST(TextToFloat, LongDigitRunsConvert) {
  testing_support::FixedLocale locale(',');
  const std::string digits = "0." + std::string(100000, '3');
  EXPECT_NEAR(TextToFloat(digits), 1.0 / 3, 1e-15);
  EXPECT_FALSE(TextToFloatFailed());
  // 1 followed by 300 zeros is 1e300 and still fits a double; with 400 zeros it overflows and must
  // set the flag.
  EXPECT_TRUE(std::isfinite(TextToFloat("1" + std::string(300, '0'))));
  EXPECT_FALSE(TextToFloatFailed());
  TextToFloat("1" + std::string(400, '0'));
  EXPECT_TRUE(TextToFloatFailed());
}

struct FormatCase {
  char separator;
  double value;
  const char* expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.expected << " under '" << c.separator << "'";
}

class FloatToTextTable : public testing::TestWithParam<FormatCase> {};

TEST_P(FloatToTextTable, GeneralFormat) {
  const FormatCase& c = GetParam();
  testing_support::FixedLocale locale(c.separator);
  EXPECT_EQ(FloatToText(c.value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatToTextTable, testing::Values(
    FormatCase{',', 2011.010001, "2011,010001"},
    FormatCase{'.', 2011.010001, "2011.010001"},
    FormatCase{',', 2024.0, "2024"},
    FormatCase{',', 2024.1, "2024,1"},
    FormatCase{',', 0.0, "0"},
    FormatCase{',', -1.5, "-1,5"},
    FormatCase{',', 1.0 / 3, "0,333333333333333"},
    FormatCase{',', 2.0 / 3, "0,666666666666667"},
    FormatCase{',', 0.0001, "0,0001"},
    FormatCase{',', 0.000015, "1,5E-5"},
    FormatCase{',', 999999999999999.0, "999999999999999"},
    FormatCase{',', 1e15, "1E15"},
    FormatCase{',', 123456789012345678.0, "1,23456789012346E17"},
    FormatCase{',', 1.0 / 0.0, "INF"},
    FormatCase{',', -1.0 / 0.0, "-INF"}));

}  // namespace
