/*
 * Checks how ReadRegistryValue takes a key and a value name from one path, and what comes back for
 * absent, unexpanded, NUL-holding and non-string values. Each test fills the fixture's in-memory
 * registry first; that registry is the one in effect while the fixture lives, so the call under
 * test reads from it and not from the system.
 */
#include "support/uSystem.h"

#include <gtest/gtest.h>

#include "support/uErrors.h"
#include "testing/FakeRegistry.h"

namespace {

using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

class ReadRegistryValueTest : public testing::Test {
 protected:
  testing_support::FakeRegistry registry_;
};

TEST_F(ReadRegistryValueTest, SplitsAtTheLastBackslash) {
  registry_.SetString(RegRoot::kCurrentUser, "Software\\Tavelin\\Pfade", "Cache", "C:\\Cache");
  registry_.SetString(RegRoot::kCurrentUser, "", "Oben", "Wurzel");
  registry_.SetString(RegRoot::kCurrentUser, "Software\\Tavelin", "", "Standard");
  registry_.Set(RegRoot::kCurrentUser, "Software\\Tavelin", "Erweitert",
                {RegType::kExpandString, "%TEMP%\\x", 0});
  // The explicit length keeps the embedded NUL in the stored value: 5 bytes "vorne", 1 NUL, 6
  // bytes "hinten" make 12. Without it the string would already end at the NUL, and the "vorne"
  // case would prove nothing about cutting there.
  registry_.SetString(RegRoot::kCurrentUser, "Software\\Tavelin", "Nul",
                      std::string("vorne\0hinten", 12));

  struct Case {
    const char* path;
    RegRoot root;
    const char* expected;
  } cases[] = {
      {"Software\\Tavelin\\Pfade\\Cache", RegRoot::kCurrentUser, "C:\\Cache"},
      {"software\\tavelin\\pfade\\CACHE", RegRoot::kCurrentUser, "C:\\Cache"},
      {"Software\\Tavelin\\Pfade\\Cache", RegRoot::kLocalMachine, ""},  // other root
      {"Software\\Tavelin\\Cache", RegRoot::kCurrentUser, ""},          // other key
      {"Software\\Tavelin\\Pfade\\Fehlt", RegRoot::kCurrentUser, ""},   // missing value
      {"Oben", RegRoot::kCurrentUser, "Wurzel"},  // no backslash: below the root
      {"Software\\Tavelin\\", RegRoot::kCurrentUser, "Standard"},  // the key's default value
      {"Software\\Tavelin\\Erweitert", RegRoot::kCurrentUser, "%TEMP%\\x"},  // not expanded
      {"Software\\Tavelin\\Nul", RegRoot::kCurrentUser, "vorne"},
      {"", RegRoot::kCurrentUser, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadRegistryValue(c.path, c.root), c.expected) << c.path;
}

// Number and binary values raise an Exception that names the value alone, without its key, while a
// missing value gives an empty string.
TEST_F(ReadRegistryValueTest, NonStringValueRaises) {
  registry_.SetNumber(RegRoot::kCurrentUser, "Software\\Tavelin", "Zahl", 4);
  registry_.Set(RegRoot::kCurrentUser, "Software\\Tavelin", "Binär", {RegType::kBinary, "ab", 0});
  for (const char* name : {"Zahl", "Binär"}) {
    try {
      ReadRegistryValue(std::string("Software\\Tavelin\\") + name, RegRoot::kCurrentUser);
      // Reached only when the call returns normally; without it a value that raises nothing would
      // pass unnoticed.
      ADD_FAILURE() << name << " did not raise";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), std::string("Ungültiger Datentyp für '") + name + "'");
    }
  }
}

}  // namespace
