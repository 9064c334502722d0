/*
 * Pins down the edge cases of the small text helpers: counts below one, padding, embedded NUL
 * characters, missing fields, trimming and trailing backslashes. The helpers take plain values and
 * return new text, so the tests need no fixture and no order.
 */
#include "support/uStrings.h"

#include <gtest/gtest.h>

namespace {

TEST(RepeatChar, CountBelowOneIsEmpty) {
  EXPECT_EQ(RepeatChar('x', 0), "");
  EXPECT_EQ(RepeatChar('x', -5), "");
  EXPECT_EQ(RepeatChar('x', 3), "xxx");
}

// The last argument picks the side: true fills on the right ("ab  "), false on the left ("005").
TEST(PadText, FillsButNeverCuts) {
  EXPECT_EQ(PadText("5", '0', 3, false), "005");
  EXPECT_EQ(PadText("1234", '0', 3, false), "1234");
  EXPECT_EQ(PadText("ab", ' ', 4, true), "ab  ");
  EXPECT_EQ(PadText("", '0', 2, false), "00");
}

TEST(ReplaceChar, KeepsLength) {
  EXPECT_EQ(ReplaceChar("a.b.c", '.', ','), "a,b,c");
  EXPECT_EQ(ReplaceChar("a.b.c", '.', '.'), "a.b.c");
  EXPECT_EQ(ReplaceChar(std::string("a\0b", 3), '\0', '-'), "a-b");
}

struct FieldCase {
  const char* text;
  // Counts from 1. Zero, negative and too large values give the same empty text as an empty field,
  // so the result alone does not show whether the field exists.
  int index;
  // '\0' selects the tab as separator, as the row "a\tb" with index 2 shows.
  char separator;
  const char* expected;
};

class GetFieldTable : public testing::TestWithParam<FieldCase> {};

TEST_P(GetFieldTable, Splits) {
  const FieldCase& c = GetParam();
  EXPECT_EQ(GetField(c.text, c.index, c.separator), c.expected)
      << "text '" << c.text << "' index " << c.index;
}

INSTANTIATE_TEST_SUITE_P(Cases, GetFieldTable, testing::Values(
    FieldCase{"5.2.1", 1, '.', "5"},
    FieldCase{"5.2.1", 3, '.', "1"},
    FieldCase{"5.2.1", 4, '.', ""},
    FieldCase{"5", 2, '.', ""},
    FieldCase{"a;b;", 2, ';', "b"},
    FieldCase{"a;b;", 3, ';', ""},
    FieldCase{"a;;b", 2, ';', ""},
    FieldCase{"a;;b", 3, ';', "b"},
    FieldCase{";a", 1, ';', ""},
    FieldCase{"a\tb", 2, '\0', "b"},
    FieldCase{"a\tb", 1, '\t', "a"},
    FieldCase{"a;;", 2, ';', ""},
    FieldCase{"a;;", 3, ';', ""},
    FieldCase{";", 1, ';', ""},
    FieldCase{"", 1, ';', ""},
    FieldCase{"5.2.1", 0, '.', ""},
    FieldCase{"5.2.1", -1, '.', ""},
    FieldCase{"5.2.1", -7, '.', ""}));

TEST(TextHelpers, LowerTrimAndBackslash) {
  // Only A to Z change; the byte C4 stays, so multi-byte text is not damaged.
  EXPECT_EQ(LowerAscii("AbC\xC4Z"), "abc\xC4z");
  EXPECT_EQ(TrimControl("\t  a b \r\n"), "a b");
  EXPECT_EQ(TrimControl(" \x01 "), "");
  EXPECT_EQ(WithTrailingBackslash("C:\\x"), "C:\\x\\");
  EXPECT_EQ(WithTrailingBackslash("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(WithTrailingBackslash(""), "");
  EXPECT_EQ(WithoutTrailingBackslashes("C:\\x\\\\"), "C:\\x");
  // A drive root keeps its backslash, because "C:" alone means the current folder on that drive.
  EXPECT_EQ(WithoutTrailingBackslashes("C:\\"), "C:\\");
  EXPECT_EQ(WithoutTrailingBackslashes(""), "");
}

}  // namespace
