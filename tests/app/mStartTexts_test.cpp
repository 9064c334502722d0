/*
 * Checks the fixed texts around a program start: the name of the close message, the window title,
 * the error text and the line about an unexpected end. Each function is called with plain values
 * and its result compared whole, so a changed blank or line break fails a test. No installation or
 * shared state is needed.
 */
#include "app/mStartTexts.h"

#include <gtest/gtest.h>

namespace {

TEST(CloseMessageName, HandleInUnsignedDecimal) {
  EXPECT_EQ(CloseMessageName(0), "tv.splashscreen.close_0");
  EXPECT_EQ(CloseMessageName(70), "tv.splashscreen.close_70");
  // No sign, even where a signed 32-bit number would turn negative.
  EXPECT_EQ(CloseMessageName(4294967295u), "tv.splashscreen.close_4294967295");
}

TEST(RunTitle, ZjProgramOrEdition) {
  EXPECT_EQ(RunTitle(true), "Tavelin ZJ");
  EXPECT_EQ(RunTitle(false), "Brisel Tavelin Zelvat");
}

TEST(StartErrorText, MessageEmptyLineAndRequestTrimmed) {
  const std::string request =
      "Bitte fragen Sie Ihren Informatikverantwortlichen an, oder installieren Sie die "
      "Anwendung neu.";
  EXPECT_EQ(StartErrorText("Fehler!"), "Fehler!\r\n\r\n" + request);
  // An empty message leaves no line breaks in front of the request.
  EXPECT_EQ(StartErrorText(""), request);
  // Blanks and tabs in front of the message are removed, while the empty line before the request
  // stays.
  EXPECT_EQ(StartErrorText(" \tX"), "X\r\n\r\n" + request);
}

struct EndCase {
  const char* name;
  bool signaled;
  int code;
  const char* text;
};

class UnexpectedEnd : public testing::TestWithParam<EndCase> {};

TEST_P(UnexpectedEnd, StatusLine) {
  const EndCase& c = GetParam();
  // The flag decides how the number is worded: 9 with signaled set gives "Signal 9", while 127
  // without it gives "Code 127". Only code 0 without a signal is a normal end here and yields an
  // empty text.
  EXPECT_EQ(UnexpectedEndText("Brisel Tavelin Zelvat", c.signaled, c.code), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnexpectedEnd,
    testing::Values(EndCase{"NormalEnd", false, 0, ""},
                    EndCase{"MissingLibrary", false, 127,
                            "Brisel Tavelin Zelvat wurde unerwartet beendet (Code 127)."},
                    EndCase{"StatusOne", false, 1,
                            "Brisel Tavelin Zelvat wurde unerwartet beendet (Code 1)."},
                    EndCase{"Killed", true, 9,
                            "Brisel Tavelin Zelvat wurde unerwartet beendet (Signal 9)."},
                    EndCase{"Segfault", true, 11,
                            "Brisel Tavelin Zelvat wurde unerwartet beendet (Signal 11)."}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace
