/*
 * Checks how placeholder texts, numeric folder codes and captions become Windows folder paths,
 * against a made-up installation on drive C:. The fixture lays out the folders, points the
 * environment variables into them and sets the title; each test then changes one more input, such
 * as the current folder, the launcher's version data, the registry or the launcher's path, and
 * compares the returned text. Those inputs live outside the tested calls, and expansion itself can
 * move the current folder, so the tables set their input again for each row.
 */
#include "support/uFolders.h"

#include <gtest/gtest.h>

#include "platform/pathmap.h"
#include "platform/self.h"
#include "platform/versionwriter.h"
#include "support/uDialogs.h"
#include "support/uErrors.h"
#include "support/uSystem.h"
#include "testing/FakeRegistry.h"
#include "testing/Installation.h"

namespace {

using testing_support::Installation;
using testing_support::ScopedEnv;

// An installation on C: with the launcher at C:\Schule\Tavelin Zelvat, the
// user's XDG folders on C: too, and the title "Zelvat".
class Folders : public testing::Test {
 protected:
  Folders() {
    inst_.root().MakeDir("Schule/Anwendung");
    inst_.root().MakeDir("Anderswo");
    inst_.root().MakeDir("Basis");
    SetApplicationTitle("Zelvat");
  }
  // The title is kept outside the fixture, so it is cleared here; otherwise a later test would
  // still expand %apptitle% to "Zelvat".
  ~Folders() override { SetApplicationTitle(""); }

  std::string C(const std::string& relative) const { return inst_.root().host(relative); }

  // Replaces "{login}" and "{computer}" by the names the placeholders stand
  // for on this machine.
  static std::string WithNames(std::string text) {
    // An account or machine without a name yields a fixed German word, so the expected text has to
    // fall back to the same word.
    const std::string login = GetUserLoginName().empty() ? "Benutzer" : GetUserLoginName();
    const std::string computer =
        GetComputerNameText().empty() ? "Computer" : GetComputerNameText();
    // Only the first pair spells out its type: the list type is deduced from it, and the bare
    // braces of the second convert to it.
    for (const auto& [token, name] : {std::pair<std::string, std::string>{"{login}", login},
                                      {"{computer}", computer}})
      for (size_t pos; (pos = text.find(token)) != std::string::npos;)
        text.replace(pos, token.size(), name);
    return text;
  }

  // Must stay the first member: the initializers below call C(), which reads inst_. Members are
  // destroyed in reverse order, so the variables go before the folders they point to.
  Installation inst_;
  ScopedEnv home_{"HOME", C("home").c_str()};
  ScopedEnv config_{"XDG_CONFIG_HOME", C("AppData/Roaming").c_str()};
  ScopedEnv data_{"XDG_DATA_HOME", C("AppData/Local").c_str()};
  ScopedEnv tmp_{"TMPDIR", C("Temp").c_str()};
};

struct ExpandCase {
  const char* text;
  const char* base;
  const char* expected;
  // The current folder after the call; nullptr: untouched.
  const char* current;
};

// Expansion with the current folder set to C:\Anderswo before each case.
const ExpandCase kExpandCases[] = {
    {"%appdata%\\Cache", "", "C:\\AppData\\Roaming\\Cache\\", nullptr},
    {"%APPDATA%\\Cache", "", "C:\\AppData\\Roaming\\Cache\\", nullptr},
    {"%Lokale Anwendungsdaten%\\x", "", "C:\\AppData\\Local\\x\\", nullptr},
    {"%temp%", "", "C:\\Temp\\", nullptr},
    {"%desktop%\\", "", "C:\\home\\Desktop\\", nullptr},
    {"%nirgends%\\x", "", "", nullptr},
    {"%unbekannt%", "", "", nullptr},
    {"%appdata", "", "", nullptr},
    {"Daten", "", "C:\\Schule\\Daten\\", "C:\\Schule"},
    {"..\\Daten", "", "C:\\Daten\\", "C:\\Schule"},
    {"\\", "", "C:\\Schule\\", "C:\\Schule"},
    {"\\Daten", "", "C:\\Daten\\", "C:\\Schule"},
    {"C:\\x", "", "C:\\x\\", nullptr},
    {"\\\\server\\share\\x", "", "\\\\server\\share\\x\\", nullptr},
    {"%appdata%\\%username%", "", "C:\\AppData\\Roaming\\{login}\\", nullptr},
    {"%AppTitle%", "", "", nullptr},
    {"%apptitle% %APPTITLE%", "", "C:\\Schule\\Zelvat Zelvat\\", "C:\\Schule"},
    // Beyond the basic rows: blanks and control characters around the text,
    // the other name placeholders, a given base folder, a folder placeholder
    // that is not at the start, a relative rest after a folder placeholder.
    {" \t Daten \r\n", "", "C:\\Schule\\Daten\\", "C:\\Schule"},
    {"%user%-%computername%", "", "C:\\Schule\\{login}-{computer}\\", "C:\\Schule"},
    {"Daten", "C:\\Basis", "C:\\Basis\\Daten\\", "C:\\Basis"},
    {"x\\%temp%", "", "C:\\Schule\\x\\%temp%\\", "C:\\Schule"},
    {"%program%..\\Daten", "", "C:\\Schule\\..\\Daten\\", nullptr},
    {"%current%", "", "C:\\Anderswo\\", nullptr},
    {"%Anwendung%", "", "C:\\Schule\\", nullptr},
};

TEST_F(Folders, ExpandPlaceholdersTable) {
  for (const ExpandCase& c : kExpandCases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(platform::SetCurrentFolder("C:\\Anderswo"));
    EXPECT_EQ(ExpandPlaceholders(c.text, c.base), WithNames(c.expected));
    EXPECT_EQ(platform::GetCurrentFolder(), c.current ? c.current : "C:\\Anderswo");
  }
}

// The build placeholder with the version flags of the launcher's own
// executable; -1: the launcher has no version resource.
const struct BuildCase {
  int flags;
  const char* text;
  const char* expected;
} kBuildCases[] = {
    {0x22, "%build%", "C:\\Schule\\Vorabversion\\"},
    {0x20, "%build%", "C:\\Schule\\Spezial\\"},
    {0x00, "%build%", "C:\\"},
    {-1, "%build%", "C:\\"},
    {0x02, "Daten\\%build%", "C:\\Schule\\Daten\\Vorabversion\\"},
    {0x02, "Daten\\%BUILD%", "C:\\Schule\\Daten\\%BUILD%\\"},
};

TEST_F(Folders, BuildPlaceholder) {
  const std::string launcher = inst_.Host("Tavelin Zelvat");
  for (const BuildCase& c : kBuildCases) {
    SCOPED_TRACE(c.flags);
    platform::VersionSpec spec = platform::SimpleVersionSpec("1.0.0.0");
    // Casting -1 directly would set all 32 bits, so the negative row writes zero flags and leaves
    // the fixed version info out instead.
    spec.flags = c.flags < 0 ? 0 : static_cast<uint32_t>(c.flags);
    spec.withFixedInfo = c.flags >= 0;
    // Stops the test on failure, because the launcher would otherwise keep the flags of the
    // previous row and the next check would compare against those.
    ASSERT_TRUE(platform::WritePeWithVersion(launcher, spec));
    EXPECT_EQ(ExpandPlaceholders(c.text, ""), c.expected) << c.text;
  }
}

TEST_F(Folders, RegistryFolders) {
  // With no fake registry in place yet, the download folder comes from the home folder and code
  // -14 from outside drive C:.
  EXPECT_EQ(ExpandPlaceholders("%download%", ""), "C:\\home\\Downloads\\");
  EXPECT_EQ(GetSpecialFolder(-14), "Z:\\opt");

  testing_support::FakeRegistry registry;
  // From here on lookups meet an empty registry. A folder without a value is empty, and it empties
  // the whole expansion: "%programfiles%\x" gives "", not a path made of the rest.
  EXPECT_EQ(GetSpecialFolder(-16), "");
  EXPECT_EQ(ExpandPlaceholders("%programfiles%\\x", ""), "");
  // The stored value ends in a backslash and the rest begins with one; the result still has a
  // single one between them.
  registry.SetString(platform::RegRoot::kLocalMachine,
                     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                     "C:\\Programme\\");
  EXPECT_EQ(ExpandPlaceholders("%programfiles%\\x", ""), "C:\\Programme\\x\\");

  // A value of the wrong type reaches the caller as the registry's error.
  registry.SetNumber(platform::RegRoot::kCurrentUser, "Software\\Microsoft\\Internet Explorer",
                     "Download Directory", 1);
  try {
    ExpandPlaceholders("%download%\\x", "");
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // checking the message.
    ADD_FAILURE() << "no error raised";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Ungültiger Datentyp für 'Download Directory'");
  }
}

TEST_F(Folders, OwnFolderCodes) {
  // -1 is also the code FindFolderRec returns for unknown text, so such a result can be passed on
  // and gives an empty path.
  EXPECT_EQ(GetSpecialFolder(-1), "");
  EXPECT_EQ(GetSpecialFolder(-5), "");
  EXPECT_EQ(GetSpecialFolder(-11), "C:\\Temp\\");
  EXPECT_EQ(GetSpecialFolder(-13), "C:\\Schule\\");
  EXPECT_EQ(GetSpecialFolder(28), "C:\\AppData\\Local");

  // The main folder stays the launcher's folder; the current folder moves.
  InitMainFolder();
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\Anderswo\\"));
  EXPECT_EQ(GetSpecialFolder(-15), "C:\\Schule\\");
  EXPECT_EQ(GetSpecialFolder(-12), "C:\\Anderswo");
  ASSERT_TRUE(platform::SetCurrentFolder("C:\\"));
  EXPECT_EQ(GetSpecialFolder(-12), "C:\\");
  EXPECT_EQ(GetSpecialFolder(-15), "C:\\Schule\\");
}

TEST_F(Folders, ApplicationBaseFolder) {
  const struct {
    const char* launcher;
    const char* expected;
  } cases[] = {
      {"C:\\Schule\\Anwendung\\ProgrammVersion_Mavro\\Tavelin Zelvat", "C:\\Schule\\"},
      {"C:\\Schule\\ANWENDUNG\\programmversion_MAVRO\\Tavelin Zelvat", "C:\\Schule\\"},
      {"C:\\Anwendung\\ProgrammVersion_Mavro\\Tavelin Zelvat", "C:\\"},
      {"C:\\Schule\\Tavelin Zelvat", "C:\\Schule\\"},
      {"C:\\Schule\\Anwendung\\Tavelin Zelvat", "C:\\Schule\\Anwendung\\"},
      {"C:\\Schule\\XAnwendung\\ProgrammVersion_Mavro\\Tavelin Zelvat",
       "C:\\Schule\\XAnwendung\\ProgrammVersion_Mavro\\"},
  };
  for (const auto& c : cases) {
    platform::SetSelfForTesting(c.launcher, {});
    EXPECT_EQ(GetSpecialFolder(-17), c.expected) << c.launcher;
  }
}

// The text between the leading percent sign and the next one is matched, ignoring case, against
// both placeholder and caption; blanks before it and anything after it do not count. So "
// \t%EIGENE DATEIEN%\Tavelin " finds code 5 through its caption and reports "%personal%". Without
// a closing sign there is no match.
TEST(FindFolderRec, ByPlaceholderOrCaption) {
  const struct {
    const char* text;
    int32_t code;
    const char* placeholder;
  } cases[] = {
      {"%personal%", 5, "%personal%"},
      {"%Eigene Dateien%", 5, "%personal%"},
      {" \t%EIGENE DATEIEN%\\Tavelin ", 5, "%personal%"},
      {"%Gemeinsames Startmenü%", 22, "%common_startmenu%"},
      {"%Programm%", -13, "%program%"},
      {"%programme%\\x", -14, "%programfiles%"},
      {"%ANWENDUNG%", -17, "%Anwendung%"},
      {"%bilder%", 39, "%bilder%"},
      {"%Unbekannt%", -1, ""},
      {"%nirgends%", -1, ""},
      {"%appdata", -1, ""},
      {"%", -1, ""},
      {"appdata%", -1, ""},
      {"", -1, ""},
  };
  for (const auto& c : cases) {
    const TFolderRec row = FindFolderRec(c.text);
    EXPECT_EQ(row.folderCode, c.code) << c.text;
    EXPECT_EQ(row.placeholder, c.placeholder) << c.text;
  }
  // The row for "not found" still carries a caption to show, although its code is -1 and its
  // placeholder is empty.
  EXPECT_EQ(FindFolderRec("%x%").caption, "Unbekannt");
}

}  // namespace
