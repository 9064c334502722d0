/*
 * Pins down the exact parameter string handed to the program being started, and the file name test
 * that recognises the ZJ program. The first table feeds BuildLaunchParameters directly. The second
 * sets a command line for the process, lets GetParameters filter it and sends the result through
 * the same builder. IsZjProgram is tested alone, so the zj flag in the table rows is set by hand
 * and not derived from the path.
 */
#include "app/mHandshake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/mApp.h"
#include "platform/self.h"

namespace {

const char* const kLauncher = "\\\\srv\\schule\\Tavelin\\Tavelin Zelvat";
const char* const kProgram =
    "\\\\srv\\schule\\Tavelin\\Anwendung\\Zelvatversion\\Tavelin_Zelvat.exe";
// Stands in the rows as the path that is run. Where it differs from the program's own path,
// /STARTEXE with the launcher's path is expected; where both are equal, that piece is left out.
const char* const kCacheCopy = "C:\\Users\\anna\\Harvelt\\Tavelin Zelvat Cache\\Tavelin_Zelvat.exe";
const char* const kZj = "\\\\srv\\schule\\Tavelin\\Anwendung\\Programmversion_ZJ\\Tavelin_ZJ.exe";

struct HandshakeCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  const char* name;
  const char* own;  // the launcher's parameters without its switches
  const char* program;
  const char* run;
  bool zj;
  uint32_t handle;
  uint32_t message;
  const char* expected;
};
// GoogleTest finds this by the type of its argument, so it must stay in the same namespace as the
// struct. Without it a failure would print the raw bytes of the row.
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class LaunchParameters : public testing::TestWithParam<HandshakeCase> {};

TEST_P(LaunchParameters, PiecesInOrderWithSingleBlanks) {
  const HandshakeCase& c = GetParam();
  EXPECT_EQ(BuildLaunchParameters(c.own, c.program, c.run, kLauncher, c.zj, c.handle, c.message),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchParameters,
    testing::Values(
        HandshakeCase{"CacheCopyWithoutOwnParameters", "", kProgram, kCacheCopy, false, 77,
                      49321,
                      "/STARTEXE:\"\\\\srv\\schule\\Tavelin\\Tavelin Zelvat\" /HWND:77 "
                      "/WMSG:49321"},
        HandshakeCase{"OwnFolder", "", kProgram, kProgram, false, 77, 49321,
                      "/HWND:77 /WMSG:49321"},
        HandshakeCase{"ParametersInOneQuotedBlock", "report.txt -x", kProgram, kProgram, false,
                      5, 49152, "\"report.txt -x\" /HWND:5 /WMSG:49152"},
        HandshakeCase{"UpdateCacheIsPassedOn", "/updatecache", kProgram, kCacheCopy, false, 5,
                      49152,
                      "\"/updatecache\" /STARTEXE:\"\\\\srv\\schule\\Tavelin\\Tavelin Zelvat\" "
                      "/HWND:5 /WMSG:49152"},
        HandshakeCase{"BlanksAndControlCharactersTrimmed", " \t a  b \r\n", kProgram, kProgram,
                      false, 5, 49152, "\"a  b\" /HWND:5 /WMSG:49152"},
        HandshakeCase{"PathsComparedWithLetterCase", "",
                      "C:\\A\\Tavelin_Zelvat.exe", "C:\\A\\tavelin_zelvat.exe", false, 5, 49152,
                      "/STARTEXE:\"\\\\srv\\schule\\Tavelin\\Tavelin Zelvat\" /HWND:5 "
                      "/WMSG:49152"},
        HandshakeCase{"LargestNumbersUnsigned", "", kProgram, kProgram, false, 4294967295u,
                      65535, "/HWND:4294967295 /WMSG:65535"},
        HandshakeCase{"ZjGetsNoCloseHandshake", "-x", kZj, kZj, true, 5, 49152, "\"-x\""},
        HandshakeCase{"ZjWithoutParametersGetsNothing", "", kZj, kZj, true, 5, 49152, ""},
        HandshakeCase{"ZjFromACopyGetsOnlyTheLauncherPath", "", kZj, kCacheCopy, true, 5, 49152,
                      "/STARTEXE:\"\\\\srv\\schule\\Tavelin\\Tavelin Zelvat\""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  const char* expected;
};
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class LaunchParametersFromCommandLine : public testing::TestWithParam<ArgumentsCase> {
 protected:
  // The path and arguments set by a test would outlast it, so they are emptied here, also after a
  // failed case.
  ~LaunchParametersFromCommandLine() override { platform::SetSelfForTesting("", {}); }
};

// The caller passes the launcher's parameters without its own switches.
TEST_P(LaunchParametersFromCommandLine, LauncherSwitchesAreNotPassedOn) {
  // Must run before GetParameters, which reads these arguments. From report.txt, /nocache and -x
  // it yields "report.txt -x": the switch disappears together with its blank.
  platform::SetSelfForTesting(kLauncher, GetParam().args);
  EXPECT_EQ(BuildLaunchParameters(GetParameters(true), kProgram, kProgram, kLauncher, false, 12,
                                  49200),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchParametersFromCommandLine,
    testing::Values(
        ArgumentsCase{"CacheAndStartlogAlone", {"/cache", "/startlog"}, "/HWND:12 /WMSG:49200"},
        ArgumentsCase{"NoCacheBetweenOthers",
                      {"report.txt", "/nocache", "-x"},
                      "\"report.txt -x\" /HWND:12 /WMSG:49200"},
        ArgumentsCase{"UpdateCacheStays",
                      {"/BREAK", "/updatecache"},
                      "\"/updatecache\" /HWND:12 /WMSG:49200"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IsZjProgram, ComparesTheFileNameWithoutCase) {
  EXPECT_TRUE(IsZjProgram(kZj));
  EXPECT_TRUE(IsZjProgram("C:\\A\\TAVELIN_zj.EXE"));
  EXPECT_TRUE(IsZjProgram("Tavelin_ZJ.exe"));
  // A drive with a colon also ends the folder part, even without a backslash.
  EXPECT_TRUE(IsZjProgram("C:Tavelin_ZJ.exe"));
  EXPECT_FALSE(IsZjProgram(kProgram));
  // Only the last component counts, so a folder bearing the name does not match.
  EXPECT_FALSE(IsZjProgram("C:\\Tavelin_ZJ.exe\\Tavelin_Zelvat.exe"));
  EXPECT_FALSE(IsZjProgram("C:\\A\\Tavelin_ZJ.exe.lnk"));
  EXPECT_FALSE(IsZjProgram("C:\\A\\xTavelin_ZJ.exe"));
  EXPECT_FALSE(IsZjProgram(""));
}

}  // namespace
