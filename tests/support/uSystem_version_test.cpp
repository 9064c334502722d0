// The version queries of uSystem on real program files made with the
// project's writer, addressed by their Windows paths.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "platform/pathmap.h"
#include "platform/self.h"
#include "platform/versionresource.h"
#include "platform/versionwriter.h"
#include "support/uSystem.h"
#include "testing/FixedLocale.h"
#include "testing/TempDir.h"

namespace {

using platform::VersionSpec;
using testing_support::TempDir;

// Builds program files in a temporary folder of the single test. The helpers return Windows paths
// because that is the form the functions under test are called with; the host path is only used
// for writing.
class VersionFileTest : public testing::Test {
 protected:
  // Writes an ELF program with `spec` and returns its Windows path.
  std::string Elf(const std::string& name, const VersionSpec& spec) {
    const std::string host = dir_.host(name);
    // ASSERT_TRUE would not compile here, since it returns void from a function that returns a
    // string. After a failed write the path is still returned, so the caller's own checks fail as
    // well.
    EXPECT_TRUE(platform::WriteElfWithVersion(host, spec));
    return platform::ToWindowsPath(host);
  }
  // The PE counterpart of Elf, so that one spec can be checked in both program formats.
  std::string Pe(const std::string& name, const VersionSpec& spec) {
    const std::string host = dir_.host(name);
    EXPECT_TRUE(platform::WritePeWithVersion(host, spec));
    return platform::ToWindowsPath(host);
  }
  // A file that exists and can be read but carries no version resource, which is a different case
  // from a missing file.
  std::string Plain(const std::string& name) {
    return platform::ToWindowsPath(dir_.Write(name, "#!/bin/sh\nexit 0\n"));
  }

  TempDir dir_;
};

TEST_F(VersionFileTest, FileVersionTextShortAndLong) {
  for (const std::string& path : {Elf("Tavelin_Zelvat.exe", platform::SimpleVersionSpec("5.2.1.300")),
                                  Pe("Tavelin_ZJ.exe", platform::SimpleVersionSpec("5.2.1.300"))}) {
    EXPECT_EQ(GetFileVersionText(path, false), "5.2") << path;
    EXPECT_EQ(GetFileVersionText(path, true), "5.2.1.300") << path;
  }
  // 65535 is the largest value of a 16-bit part, placed in the first and the last position. Parts
  // read as signed numbers would print -1 here.
  EXPECT_EQ(GetFileVersionText(Elf("max", platform::SimpleVersionSpec("65535.0.0.65535")), true),
            "65535.0.0.65535");
}

TEST_F(VersionFileTest, NoResourceGivesEmptyResults) {
  VersionSpec noFixed = platform::SimpleVersionSpec("5.2.1.300", {{"InternalName", "X"}});
  // Leaves the string values in the resource and drops only the fixed information, which separates
  // the two sources: the version text and the flags need the fixed part, InternalName does not.
  noFixed.withFixedInfo = false;
  const std::string withoutFixed = Elf("nofixed", noFixed);
  const std::string plain = Plain("script");
  const std::string missing = platform::ToWindowsPath(dir_.host("missing.exe"));
  for (const std::string& path : {plain, missing, withoutFixed}) {
    EXPECT_EQ(GetFileVersionText(path, true), "") << path;
    // Mask 0 holds whenever there is fixed information, so false can only mean that none was
    // found.
    EXPECT_FALSE(HasVersionFlag(path, 0)) << path;
  }
  EXPECT_EQ(GetVersionInfoValue(plain, "InternalName"), "");
  EXPECT_EQ(GetVersionInfoValue(missing, "InternalName"), "");
  // String values do not need the fixed information.
  EXPECT_EQ(GetVersionInfoValue(withoutFixed, "InternalName"), "X");
}

TEST_F(VersionFileTest, EmptyPathMeansTheOwnExecutable) {
  const std::string own = Elf("Tavelin Zelvat", platform::SimpleVersionSpec(
                                                    "2026.12.1.0", {{"InternalName", "Startanwendung"}}));
  // Replaces the program's own path for the whole process, so the empty path in the calls below
  // leads to the file just written.
  platform::SetSelfForTesting(own, {});
  EXPECT_EQ(GetFileVersionText("", true), "2026.12.1.0");
  EXPECT_EQ(GetVersionInfoValue("", "InternalName"), "Startanwendung");
  // The version text above was read, so fixed information exists and false comes from the flag
  // bits, not from a missing resource.
  EXPECT_FALSE(HasVersionFlag("", 0x20));
  // EXPECT failures do not leave the test, so this reset still runs after one. An ASSERT in
  // between would return early and leave the replaced path in place for later tests.
  platform::SetSelfForTesting("", {});
}

TEST_F(VersionFileTest, ValuesComeFromTheFirstTranslationOnly) {
  VersionSpec spec = platform::SimpleVersionSpec("1.0", {{"InternalName", "Tavelin_Zelvat"},
                                                         {"Beschreibung", "Größe €"}});
  // A second table with its own InternalName and one name that the first lacks, to tell a lookup
  // in the first table from a search through all of them.
  spec.tables.push_back({0x0409, 0x04E4, {{"InternalName", "Englisch"}, {"OnlyHere", "x"}}});
  const std::string path = Elf("program", spec);
  // The writer stores the table key as "040704B0"; the lookup asks for
  // "040704b0" and still finds it.
  EXPECT_EQ(GetVersionInfoValue(path, "InternalName"), "Tavelin_Zelvat");
  // The euro sign lies outside Latin-1, so a conversion through that character set while writing
  // or reading would show up here.
  EXPECT_EQ(GetVersionInfoValue(path, "Beschreibung"), "Größe €");
  // The name exists in the second table, yet there is no fallback to it.
  EXPECT_EQ(GetVersionInfoValue(path, "OnlyHere"), "");
  EXPECT_EQ(GetVersionInfoValue(path, ""), "");

  // With the English table first, its value wins.
  std::swap(spec.tables[0], spec.tables[1]);
  EXPECT_EQ(GetVersionInfoValue(Elf("swapped", spec), "InternalName"), "Englisch");

  // Both tables still hold InternalName; without the translation entry the lookup has no table key
  // to go by and gives an empty string.
  spec.withTranslation = false;
  EXPECT_EQ(GetVersionInfoValue(Elf("notranslation", spec), "InternalName"), "");
}

// The table fits the rule (flagsMask & flags & mask) == mask. For 0x3F, 0x02 and mask 0x22 the
// left side is 0x02, not 0x22, so the result is false; for mask 0 both sides are 0 and it is true.
TEST_F(VersionFileTest, HasVersionFlagNeedsTheBitInMaskAndFlags) {
  struct Case {
    uint32_t flagsMask;
    uint32_t flags;
    uint16_t mask;
    bool expected;
  } cases[] = {
      {0x3F, 0x20, 0x20, true},
      {0x1F, 0x20, 0x20, false},  // the bit is set but not valid
      {0x3F, 0x00, 0x20, false},
      {0x3F, 0x22, 0x02, true},
      {0x3F, 0x02, 0x22, false},  // every bit of the mask must be set
      {0x3F, 0x22, 0x22, true},
      {0x00, 0x00, 0x00, true},   // mask 0 holds for any fixed information
  };
  // Numbers the files p0, p1 and so on, so no case reads a program written for an earlier one.
  int n = 0;
  for (const Case& c : cases) {
    VersionSpec spec = platform::SimpleVersionSpec("1.0");
    spec.flagsMask = c.flagsMask;
    spec.flags = c.flags;
    EXPECT_EQ(HasVersionFlag(Elf("p" + std::to_string(n++), spec), c.mask), c.expected)
        << std::hex << c.flagsMask << " " << c.flags << " " << c.mask;
  }
}

// Windows programs built by others, read by an independent reader: the
// launcher stubs that python3-distlib ships (32 and 64 bit, x86 and ARM),
// against exiftool's reading of the same files.
TEST(ForeignPrograms, VersionsAgreeWithExiftool) {
  testing_support::ScopedEnv drives("TAVELIN_DRIVES", nullptr);
  const std::filesystem::path folder = "/usr/lib/python3/dist-packages/distlib";
  std::vector<std::string> programs;
  if (std::filesystem::is_directory(folder))
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".exe") programs.push_back(entry.path().string());
  // Ends the test when the folder is absent or too empty, before exiftool would be started without
  // any file to read.
  ASSERT_GE(programs.size(), 4u) << "python3-distlib is missing: run scripts/setup";

  std::string command =
      "exiftool -q -j -FileVersionNumber -ProductVersionNumber -FileVersion -ProductVersion "
      "-InternalName";
  for (const std::string& program : programs) command += " '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string json;
  char buffer[4096];
  // Reads until the end of the output; the buffer has no terminating NUL, so each block is
  // appended by its count. Draining the pipe before pclose also keeps exiftool from being cut off
  // while it still writes.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) json.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << "exiftool failed (libimage-exiftool-perl missing? run scripts/setup)";
  const QJsonArray files = QJsonDocument::fromJson(QByteArray::fromStdString(json)).array();
  // One object per program is required, since the loop below runs over exiftool's answers and
  // would silently skip a program it left out.
  ASSERT_EQ(static_cast<size_t>(files.size()), programs.size()) << json;

  // exiftool writes values that look like numbers as JSON numbers, so both kinds are turned into
  // text. A tag that is absent gives an empty string, which matches what the strings map yields
  // for an unknown name.
  const auto field = [](const QJsonObject& file, const char* name) {
    const QJsonValue value = file.value(QLatin1String(name));
    return value.isDouble() ? QString::number(value.toDouble()).toStdString()
                            : value.toString().toStdString();
  };
  for (const QJsonValue& value : files) {
    const QJsonObject file = value.toObject();
    // The answer itself names its file, so the comparison does not depend on the order of the
    // answers.
    const std::string host = file.value("SourceFile").toString().toStdString();
    SCOPED_TRACE(host);
    const std::string path = platform::ToWindowsPath(host);
    ASSERT_FALSE(field(file, "FileVersionNumber").empty());
    EXPECT_EQ(GetFileVersionText(path, true), field(file, "FileVersionNumber"));
    const auto resource = platform::ReadVersionResource(path);
    ASSERT_TRUE(resource);
    const auto info = resource->FixedInfo();
    ASSERT_TRUE(info);
    // Each 32-bit half packs two 16-bit parts, the higher one first: 0x00050002 gives 5 from the
    // shift and 2 from the mask.
    EXPECT_EQ(std::to_string(info->productVersionMS >> 16) + "." +
                  std::to_string(info->productVersionMS & 0xFFFF) + "." +
                  std::to_string(info->productVersionLS >> 16) + "." +
                  std::to_string(info->productVersionLS & 0xFFFF),
              field(file, "ProductVersionNumber"));
    // The string values as stored, whatever table holds them.
    std::map<std::string, std::string> strings;
    std::string table;
    for (const platform::VersionStringValue& value : resource->Strings()) {
      // The first value fixes the table, and values of other tables are passed over so that
      // languages do not mix. If a name occurs twice in it, emplace keeps the first.
      if (table.empty()) table = value.table;
      if (value.table == table) strings.emplace(value.name, value.value);
    }
    EXPECT_EQ(strings["FileVersion"], field(file, "FileVersion"));
    EXPECT_EQ(strings["ProductVersion"], field(file, "ProductVersion"));
    EXPECT_EQ(strings["InternalName"], field(file, "InternalName"));
    // The launcher's lookup goes through the first translation only; these
    // programs name 0409 04B0 there but store the table 080904b0, so it
    // finds nothing where the two differ.
    const auto translations = resource->Translations();
    ASSERT_FALSE(translations.empty());
    // Eight hex digits and the terminating NUL: language 0x0409 with code page 0x04B0 gives
    // "040904b0".
    char named[9];
    std::snprintf(named, sizeof named, "%04x%04x", translations[0].language,
                  translations[0].codePage);
    // The format above writes lower-case digits while a program may store upper-case ones, so the
    // stored key is lowered before the two are compared.
    std::string stored = table;
    for (char& c : stored) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetVersionInfoValue(path, "InternalName"),
              stored == named ? field(file, "InternalName") : "");
  }
}

struct NumberCase {
  const char* text;
  bool longForm;
  double expected;
};

// The parameter is the decimal separator of the locale in effect during the run.
class VersionToNumberTest : public testing::TestWithParam<char> {};

TEST_P(VersionToNumberTest, Table) {
  // Must exist before the conversions and outlive them; its destructor brings back the previous
  // locale.
  testing_support::FixedLocale locale(GetParam());
  const NumberCase cases[] = {
      {"5.2.1.300", true, 5.002001},
      {"5.2", true, 5.002},
      {"2013.12.3", true, 2013.012003},
      {"5", true, 5},
      {"5.2.1.300", false, 5.002},
      {"5.999.1", true, 5.999001},
      {"5.1000.1", true, 5.1000001},  // components above 999 do not order
      {" \t5.2.1\r\n", true, 5.002001},
      {"", true, 0},
      {"   ", true, 0},
      {"5.a.1", true, 0},
      {"5.2.x", true, 0},
      {"5.2.x", false, 5.002},  // the release is not looked at
      {"5.2.1.abc", true, 5.002001},  // nor is the build
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place, as decimal fractions such as 5.002001
  // have no exact binary form.
  for (const NumberCase& c : cases)
    EXPECT_DOUBLE_EQ(VersionToNumber(c.text, c.longForm), c.expected)
        << "'" << c.text << "' long=" << c.longForm;
  // Four digits spill over the three-digit field: "1000" and "001" give 5.1000001, which is less
  // than 5.999001.
  EXPECT_LT(VersionToNumber("5.1000.1", true), VersionToNumber("5.999.1", true));
}

// Both separators run against the same expected numbers, so the result must not depend on the
// locale.
INSTANTIATE_TEST_SUITE_P(DecimalSeparators, VersionToNumberTest, testing::Values(',', '.'));

}  // namespace
