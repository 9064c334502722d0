/*
 * Checks the lookup of one ini value, first on text held in memory and then on real files. The
 * table and the bad-input tests feed raw bytes to ReadIniValueFromText, covering encodings, line
 * ends, quotes and the limit of 2047 bytes. The file tests go through ReadIniValue with Windows
 * paths and cover repeated reads, unreadable files and the empty name, which stands for the
 * launcher's own ini file.
 */
#include "support/uIni.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/pathmap.h"
#include "platform/self.h"
#include "testing/TempDir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

struct IniCase {
  // Becomes the last part of the test's name through the lambda at the end of the table, so it
  // must be unique and contain only letters, digits or underscores.
  const char* name;
  // A std::string rather than a plain pointer, because some rows contain NUL bytes and others are
  // put together at run time.
  std::string content;
  const char* section;
  const char* key;
  std::string expected;  // the default passed is "DEF"
};

// GoogleTest finds this overload by the argument's type and prints the short name; without it a
// failure would dump the raw bytes of the row.
void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class ReadIniValueTable : public testing::TestWithParam<IniCase> {};

TEST_P(ReadIniValueTable, Reads) {
  const IniCase& c = GetParam();
  // A default that no row contains as a value separates "missing" from "empty": "k=" must give "",
  // a missing key "DEF".
  EXPECT_EQ(ReadIniValueFromText(c.content, c.section, c.key, "DEF"), c.expected);
}

// Writes a byte order mark and then each code unit as two bytes: U+20AC becomes AC 20 in little
// endian and 20 AC in big endian. Units are not checked for pairing, which lets a row include a
// lone surrogate.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

const std::string kLong(3000, 'x');
// 1500 two-byte characters: byte 2047 falls inside one.
const std::string kLongUmlauts = [] {
  // Each character takes two bytes and starts at an even offset. A cut after 2047 bytes would keep
  // the first half of the character at offset 2046, so the expected value is 2046 bytes, or 1023
  // whole characters.
  std::string s;
  for (int i = 0; i < 1500; ++i) s += "\xC3\xA4";
  return s;
}();

// Blanks are trimmed first, then one matching pair of quotes is removed, then the length is cut;
// cutting earlier would lose the closing quote of the long quoted row and keep the opening one.
// Only the first section of a name is searched, even if it lacks the key. Bytes that are not valid
// UTF-8 are read as Windows-1252, so E4 becomes ä. Rows with a NUL pass their length, 16 and 9
// bytes, since the literal alone would end at the NUL.
INSTANTIATE_TEST_SUITE_P(Cases, ReadIniValueTable, testing::Values(
    IniCase{"Plain", "[path]\r\nlocalcache=C:\\Cache\r\n", "path", "localcache", "C:\\Cache"},
    IniCase{"OtherCase", "[Path]\r\nLocalCache=x\r\n", "PATH", "localCACHE", "x"},
    IniCase{"UmlautCase", "[Größe]\nÄnderung=1\n", "GRÖßE", "änderung", "1"},
    IniCase{"BlanksAroundValue", "[a]\n  k \t=  v w \t\n", "a", "k", "v w"},
    IniCase{"BlanksAroundSection", "  [ a ]  \nk=v\n", "a", "k", "v"},
    IniCase{"DoubleQuotes", "[a]\nk = \"  C:\\Pro gramme \" \n", "a", "k", "  C:\\Pro gramme "},
    IniCase{"SingleQuotes", "[a]\nk='v'\n", "a", "k", "v"},
    IniCase{"MismatchedQuotes", "[a]\nk=\"v'\n", "a", "k", "\"v'"},
    IniCase{"OneQuote", "[a]\nk=\"\n", "a", "k", "\""},
    IniCase{"EmptyQuotes", "[a]\nk=\"\"\n", "a", "k", ""},
    IniCase{"InnerQuotesKept", "[a]\nk=\"x\" \"y\"\n", "a", "k", "x\" \"y"},
    IniCase{"EmptyValue", "[a]\nk=\n", "a", "k", ""},
    IniCase{"MissingKey", "[a]\nother=1\n", "a", "k", "DEF"},
    IniCase{"MissingSection", "[b]\nk=1\n", "a", "k", "DEF"},
    IniCase{"KeyOfNextSection", "[a]\nx=1\n[b]\nk=2\n", "a", "k", "DEF"},
    IniCase{"KeyBeforeAnySection", "k=1\n[a]\n", "a", "k", "DEF"},
    IniCase{"FirstKeyWins", "[a]\nk=1\nK=2\n", "a", "k", "1"},
    IniCase{"FirstSectionOnly", "[a]\nx=1\n[b]\n[A]\nk=2\n", "a", "k", "DEF"},
    IniCase{"FirstSectionWins", "[a]\nk=1\n[a]\nk=2\n", "a", "k", "1"},
    IniCase{"EqualsInValue", "[a]\nk==b=c\n", "a", "k", "=b=c"},
    // No comment starts inside a value: ";" and "#" there belong to it.
    IniCase{"SemicolonInValue", "[a]\nk=C:\\A;D:\\B ; Rest\n", "a", "k", "C:\\A;D:\\B ; Rest"},
    IniCase{"HashInValue", "[a]\nk=Raum #3 #4\n", "a", "k", "Raum #3 #4"},
    IniCase{"LineWithoutEquals", "[a]\nk\nk=1\n", "a", "k", "1"},
    IniCase{"HeaderWithoutBracket", "[a\nk=1\n", "a", "k", "1"},
    IniCase{"TextAfterHeader", "[a] ; Kommentar\nk=1\n", "a", "k", "1"},
    IniCase{"LfOnly", "[a]\nk=1\nj=2", "a", "j", "2"},
    IniCase{"CrOnly", "[a]\rk=1\rj=2\r", "a", "j", "2"},
    IniCase{"LastLineWithoutEnd", "[a]\r\nk=1", "a", "k", "1"},
    IniCase{"EmptyFile", "", "a", "k", "DEF"},
    IniCase{"Utf8Bom", "\xEF\xBB\xBF[a]\r\nk=Gr\xC3\xBC\xC3\x9F" "e\r\n", "a", "k",
            "Gr\xC3\xBC\xC3\x9F" "e"},
    IniCase{"Utf16Le", Utf16(u"[a]\r\nk=Stra\u00DFe \u20AC\r\n", false), "a", "k",
            "Stra\xC3\x9F" "e \xE2\x82\xAC"},
    IniCase{"Utf16Be", Utf16(u"[a]\r\nk=\U0001F600\r\n", true), "a", "k", "\xF0\x9F\x98\x80"},
    IniCase{"Utf16LoneSurrogate", Utf16(u"[a]\nk=x\xD800y\n", false), "a", "k",
            "x\xEF\xBF\xBDy"},
    IniCase{"Windows1252", "[a]\r\nk=M\xE4rz \x80 \x81\r\n", "a", "k",
            "M\xC3\xA4rz \xE2\x82\xAC \xC2\x81"},
    IniCase{"NulEndsTheText", std::string("[a]\nk=ab\0cd\nj=1\n", 16), "a", "k", "ab"},
    IniCase{"NulHidesLaterLines", std::string("[a]\n\0k=1\n", 9), "a", "k", "DEF"},
    IniCase{"LongValueIsCut", "[a]\nk=" + kLong + "\n", "a", "k", kLong.substr(0, 2047)},
    IniCase{"LongQuotedValueIsCut", "[a]\nk=\"" + kLong + "\"\n", "a", "k",
            kLong.substr(0, 2047)},
    IniCase{"CutKeepsCharactersWhole", "[a]\nk=" + kLongUmlauts + "\n", "a", "k",
            kLongUmlauts.substr(0, 2046)}),
    [](const testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST(ReadIniValueFromText, DefaultIsDeliveredLikeAValue) {
  EXPECT_EQ(ReadIniValueFromText("", "a", "k", ""), "");
  EXPECT_EQ(ReadIniValueFromText("", "a", "k", "(nicht auslesbar)"), "(nicht auslesbar)");
  // The default passes through the same length limit as a value that was found, so callers can get
  // back less than they passed in.
  EXPECT_EQ(ReadIniValueFromText("", "a", "k", kLong), kLong.substr(0, 2047));
}

TEST(ReadIniValueFromText, SurvivesBadInput) {
  // A fixed seed gives the same byte sequences on every run, so a failing round can be repeated.
  std::mt19937 random(20261);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(random() % 4096, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string value = ReadIniValueFromText("[a]\nk=1\n" + bytes, "a", "k", "D");
    // Only the length limit is checked here, since the random bytes have no expected text of their
    // own.
    EXPECT_LE(value.size(), 2047u);
  }
  // One line of 10 MB, with and without a key on it.
  const std::string line(10u << 20, 'y');
  // The long line has no equals sign, so it is skipped and the key after it is still found.
  EXPECT_EQ(ReadIniValueFromText("[a]\n" + line + "\nk=1", "a", "k", "D"), "1");
  EXPECT_EQ(ReadIniValueFromText("[a]\nk=" + line, "a", "k", "D"), line.substr(0, 2047));
  EXPECT_EQ(ReadIniValueFromText("[" + line + "]\nk=1", "a", "k", "D"), "D");
}

class ReadIniValueFile : public testing::Test {
 protected:
  // Keeps a drive table set on the machine from changing what Win() returns or from giving the Q:
  // path below a folder.
  ReadIniValueFile() : drives_("TAVELIN_DRIVES", nullptr) {}
  std::string Win(const std::string& host) { return platform::ToWindowsPath(host); }
  ScopedEnv drives_;
  TempDir temp_;
};

TEST_F(ReadIniValueFile, ReadsAfreshOnEveryCall) {
  const std::string file = temp_.Write("Tavelin.ini", "[application]\r\nversion=5.2\r\n");
  EXPECT_EQ(ReadIniValue(Win(file), "application", "version", "(nicht auslesbar)"), "5.2");
  // The new content has the same length as the old, so a reader that compared sizes alone would
  // still answer 5.2.
  temp_.Write("Tavelin.ini", "[application]\r\nversion=5.3\r\n");
  EXPECT_EQ(ReadIniValue(Win(file), "application", "version", "(nicht auslesbar)"), "5.3");
}

// A missing file, a missing folder, a folder in place of the file and a drive without a mapping
// all end in the default, with no exception for the caller to handle.
TEST_F(ReadIniValueFile, UnreadableFilesGiveTheDefault) {
  temp_.MakeDir("folder.ini");
  EXPECT_EQ(ReadIniValue(Win(temp_.host("missing.ini")), "a", "k", "D"), "D");
  EXPECT_EQ(ReadIniValue(Win(temp_.host("missing/x.ini")), "a", "k", "D"), "D");
  EXPECT_EQ(ReadIniValue(Win(temp_.host("folder.ini")), "a", "k", "D"), "D");
  EXPECT_EQ(ReadIniValue("Q:\\unmapped.ini", "a", "k", "D"), "D");
}

TEST_F(ReadIniValueFile, EmptyNameReadsTheFileBesideTheLauncher) {
  temp_.Write("Tavelin Zelvat.ini", "[path]\nlocalcache=%temp%\n");
  // An empty name means the launcher's path with ".ini" added. The value comes back as "%temp%":
  // placeholders are not expanded at this level.
  platform::SetSelfForTesting(Win(temp_.host("Tavelin Zelvat")), {});
  EXPECT_EQ(ReadIniValue("", "path", "localcache", "D"), "%temp%");
  platform::SetSelfForTesting(Win(temp_.host("sub/Tavelin Zelvat")), {});
  EXPECT_EQ(ReadIniValue("", "path", "localcache", "D"), "D");
}

}  // namespace
