#include "app/cSyncFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>

#include "SyncFixture.h"
#include "testing/FaultyFileSystem.h"
#include "support/uDialogs.h"

namespace {

using namespace sync_testing;

const std::string kRule(60, '-');
const std::string kCaption = "Lokaler Cache wird aktualisiert...  (";

std::string CopyLine(const std::string& relative) {
  return "Datei kopieren: Q:\\src\\" + relative + " > Q:\\dst\\" + relative;
}

TEST_F(SyncTest, FirstRunMirrorsTheTreeAndTheSecondChangesNothing) {
  Write("src/Tavelin_Zelvat.exe", "programm");
  fs::permissions(Host("src/Tavelin_Zelvat.exe"), fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec);
  Write("src/daten/a.txt", "a");
  Write("src/daten/.versteckt", "hidden");
  Write("src/daten/tief/b.bin", std::string(70000, 'b'));
  MakeDir("src/leer");

  EXPECT_TRUE(Run());
  ExpectMirror();
  EXPECT_EQ(fs::status(Host("dst/Tavelin_Zelvat.exe")).permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  const std::vector<std::string> protocol = Protocol();
  ASSERT_GE(protocol.size(), 3u);
  EXPECT_EQ(protocol[0], kRule);
  EXPECT_EQ(protocol[1], " 14.03.2026 09:26:53 Lokaler Cache wird aktualisiert...");
  EXPECT_EQ(protocol[2], kRule);
  EXPECT_EQ(WalkLineSet(),
            (std::multiset<std::string>{CopyLine("Tavelin_Zelvat.exe"), CopyLine("daten\\a.txt"),
                                        CopyLine("daten\\.versteckt"),
                                        CopyLine("daten\\tief\\b.bin")}));
  EXPECT_EQ(sync_.GetSummaryLines(),
            (std::vector<std::string>{kRule, "Anzahl Dateien: 4", "Aktualisierte Dateien: 4",
                                      "Alte Dateien gelöscht: 0", "Dateien wiederholt kopiert: 0",
                                      "Fehlende Dateien: 0", "", "Anzahl Ordner: 3",
                                      "Neu erstellte Ordner: 3", "Alte Ordner gelöscht: 0",
                                      "Fehlende Ordner: 0", "",
                                      "Kopiervorgang erfolgreich abgeschlossen um 14.03.2026 "
                                      "09:26:53"}));
  EXPECT_EQ(std::vector<std::string>(protocol.end() - 13, protocol.end()),
            sync_.GetSummaryLines());
  EXPECT_EQ(sync_.GetFileCount(), 4);
  EXPECT_EQ(sync_.GetUpdatedCount(), 4);

  // The second run replaces the protocol and finds nothing to do.
  locale_.SetNow({2026, 3, 14, 0, 0, 0, 0});
  EXPECT_TRUE(Run());
  ExpectMirror();
  EXPECT_EQ(Protocol().size(), 16u);
  EXPECT_EQ(Protocol()[1], " 14.03.2026 Lokaler Cache wird aktualisiert...");
  EXPECT_EQ(Summary("Aktualisierte Dateien: "), "0");
  EXPECT_EQ(Summary("Neu erstellte Ordner: "), "0");
  EXPECT_EQ(LastLine(), "Kopiervorgang erfolgreich abgeschlossen um 14.03.2026");
  EXPECT_TRUE(progress_.boxes.empty());
}

// The copies carry the time stamps and permission bits given here, and the
// source keeps them: values written out in the test, not read back from
// either tree.
TEST_F(SyncTest, CopiesCarryTheGivenTimesAndModes) {
  struct Given {
    const char* name;
    int64_t seconds;
    long nanos;
    mode_t mode;
  } const files[] = {
      {"src/Tavelin_Zelvat.exe", 1600000001, 123456789, 0750},
      {"src/daten/a.txt", 1500000003, 999999999, 0604},
      {"src/daten/tief/b.bin", 1400000005, 0, 0640},
  };
  for (const Given& f : files) {
    const std::string path = Write(f.name, f.name);
    const struct timespec times[2] = {{f.seconds, 0}, {f.seconds, f.nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
  }
  EXPECT_TRUE(Run());
  for (const Given& f : files) {
    for (const std::string& host : {Host(f.name), Host("dst" + std::string(f.name).substr(3))}) {
      struct stat st {};
      ASSERT_EQ(stat(host.c_str(), &st), 0) << host;
      EXPECT_EQ(st.st_mtim.tv_sec, f.seconds) << host;
      EXPECT_EQ(st.st_mtim.tv_nsec, f.nanos) << host;
      EXPECT_EQ(st.st_mode & 07777, f.mode) << host;
    }
  }
}

struct CopyRuleCase {
  const char* name;
  std::string source;
  fs::file_time_type sourceTime;
  bool targetExists;
  std::string target;
  fs::file_time_type targetTime;
  std::string reasonLine;  // empty: none
  bool copied;
};
void PrintTo(const CopyRuleCase& c, std::ostream* os) { *os << c.name; }

class CopyRuleTest : public SyncTest, public ::testing::WithParamInterface<CopyRuleCase> {};

TEST_P(CopyRuleTest, SizeThenTimeStamp) {
  const CopyRuleCase& c = GetParam();
  Write("src/f.txt", c.source, c.sourceTime);
  if (c.targetExists) Write("dst/f.txt", c.target, c.targetTime);

  EXPECT_TRUE(Run());
  std::vector<std::string> expected;
  if (!c.reasonLine.empty()) expected.push_back(c.reasonLine);
  if (c.copied) expected.push_back(CopyLine("f.txt"));
  EXPECT_EQ(WalkLines(), expected);
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/f.txt")), c.copied ? c.source : c.target);
  EXPECT_EQ(Summary("Aktualisierte Dateien: "), c.copied ? "1" : "0");
}

const std::string kTimeLine = "Update von Datei 'f.txt' notwendig, da Zeitstempel unterschiedlich ist: ";

INSTANTIATE_TEST_SUITE_P(
    Table, CopyRuleTest,
    ::testing::Values(
        CopyRuleCase{"Missing", "neu", LocalTime(2025, 6, 10, 12, 0, 0), false, "", {}, "", true},
        CopyRuleCase{"SameSizeSameTime", "aaa", LocalTime(2025, 6, 10, 12, 0, 0), true, "bbb",
                     LocalTime(2025, 6, 10, 12, 0, 0), "", false},
        CopyRuleCase{"TargetTwoSecondsOlder", "aaa", LocalTime(2025, 6, 10, 12, 0, 40), true,
                     "bbb", LocalTime(2025, 6, 10, 12, 0, 38), "", false},
        CopyRuleCase{"TargetTwoSecondsNewer", "aaa", LocalTime(2025, 6, 10, 12, 0, 40), true,
                     "bbb", LocalTime(2025, 6, 10, 12, 0, 42), "", false},
        CopyRuleCase{"FourSecondsApart", "aaa", LocalTime(2025, 6, 10, 12, 0, 44), true, "bbb",
                     LocalTime(2025, 6, 10, 12, 0, 40),
                     kTimeLine + "10.06.2025 12:00:44 <> 10.06.2025 12:00:40", true},
        // Odd seconds are halved rounding down: 45 and 42 pack to the same
        // step, 47 and 43 show as 46 and 42.
        CopyRuleCase{"OddSecondsRoundDown", "aaa", LocalTime(2025, 6, 10, 12, 0, 45), true, "bbb",
                     LocalTime(2025, 6, 10, 12, 0, 42), "", false},
        CopyRuleCase{"OddSecondsShownHalvedDown", "aaa", LocalTime(2025, 6, 10, 12, 0, 47), true,
                     "bbb", LocalTime(2025, 6, 10, 12, 0, 43),
                     kTimeLine + "10.06.2025 12:00:46 <> 10.06.2025 12:00:42", true},
        CopyRuleCase{"AcrossTheMinute", "aaa", LocalTime(2025, 6, 10, 12, 1, 0), true, "bbb",
                     LocalTime(2025, 6, 10, 12, 0, 58),
                     kTimeLine + "10.06.2025 12:01:00 <> 10.06.2025 12:00:58", true},
        CopyRuleCase{"Midnight", "aaa", LocalTime(2025, 6, 10, 0, 0, 0), true, "bbb",
                     LocalTime(2025, 6, 10, 0, 0, 4), kTimeLine + "10.06.2025 <> 10.06.2025 00:00:04",
                     true},
        CopyRuleCase{"SizeAndTimeGiveOnlyTheSizeLine", "abcde", LocalTime(2025, 6, 10, 12, 0, 0),
                     true, "abc", LocalTime(2024, 1, 1, 8, 0, 0),
                     "Update von Datei 'f.txt' notwendig, da Grösse unterschiedlich ist: 5 <> 3",
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two files of one size written an hour apart in the night summer time
// ends read 02:30 both by that night's clock; the newer one is copied.
TEST_F(SyncTest, StampsAcrossTheAutumnClockChangeDiffer) {
  Write("src/f.txt", "neu", UtcTime(2025, 10, 26, 1, 30, 0));
  Write("dst/f.txt", "alt", UtcTime(2025, 10, 26, 0, 30, 0));
  EXPECT_TRUE(Run());
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/f.txt")), "neu");
  const std::vector<std::string> lines = WalkLines();
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].rfind(kTimeLine, 0), 0u) << lines[0];
  // "26.10.2025 HH:30:00 <> 26.10.2025 HH:30:00", one hour apart.
  const std::string stamps = lines[0].substr(kTimeLine.size());
  ASSERT_EQ(stamps.size(), 42u) << stamps;
  EXPECT_EQ(stamps.substr(0, 11), "26.10.2025 ");
  EXPECT_EQ(stamps.substr(13, 10), ":30:00 <> ");
  EXPECT_EQ(stamps.substr(23, 11), "26.10.2025 ");
  EXPECT_EQ(stamps.substr(36), ":30:00");
  EXPECT_EQ(std::stoi(stamps.substr(11, 2)) - std::stoi(stamps.substr(34, 2)), 1) << stamps;
}

// A source time before 1980 has no packed form; it reads as the earliest
// date the packed form holds.
TEST_F(SyncTest, StampBefore1980ReadsAsTheEarliestDate) {
  Write("src/f.txt", "neu", UtcTime(1975, 5, 1, 12, 0, 0));
  Write("dst/f.txt", "alt", LocalTime(2020, 6, 1, 12, 0, 0));
  EXPECT_TRUE(Run());
  EXPECT_EQ(WalkLines(), (std::vector<std::string>{
                             kTimeLine + "01.01.1980 <> 01.06.2020 12:00:00", CopyLine("f.txt")}));
}

TEST(IsSameFileTime, OneTwoSecondStepInPackedForm) {
  const uint32_t noon = (45u << 25) | (6u << 21) | (10u << 16) | (12u << 11) | (0u << 5) | 29u;
  EXPECT_TRUE(IsSameFileTime(noon, noon));
  EXPECT_TRUE(IsSameFileTime(noon, noon + 1));
  EXPECT_TRUE(IsSameFileTime(noon, noon - 1));
  EXPECT_FALSE(IsSameFileTime(noon, noon + 2));
  EXPECT_FALSE(IsSameFileTime(noon, noon - 2));
  // 12:00:58 and 12:01:00 are three apart once packed.
  const uint32_t before = (45u << 25) | (6u << 21) | (10u << 16) | (12u << 11) | (0u << 5) | 29u;
  const uint32_t after = (45u << 25) | (6u << 21) | (10u << 16) | (12u << 11) | (1u << 5) | 0u;
  EXPECT_FALSE(IsSameFileTime(after, before));
}

TEST_F(SyncTest, SurplusEntriesGoButMarkersAndTheTopProtocolStay) {
  Write("src/readme.txt", "neu");
  Write("src/sub/keep.txt", "k");
  Write("dst/README.TXT", "alt");
  Write("dst/alt.txt", "weg");
  Write("dst/.versteckt", "weg");
  Write("dst/altordner/x/y.txt", "weg");
  Write("dst/Cache_Protokoll.txt", "alter Lauf\r\n");
  Write("dst/Cache_Sperrdatei_Tavelin_Zelvat.txt", "lock");
  Write("dst/Cache_Information_Tavelin_Zelvat.txt", "info");
  Write("dst/sub/Cache_Sperrdatei_Tavelin_Zelvat.txt", "lock");
  Write("dst/sub/Cache_Information_Tavelin_Zelvat.txt", "info");
  Write("dst/sub/cache_sperrdatei_tavelin_zelvat.txt", "andere Schreibweise");
  Write("dst/sub/Cache_Protokoll.txt", "kein Protokoll");

  EXPECT_TRUE(Run());
  EXPECT_EQ(WalkLineSet(),
            (std::multiset<std::string>{
                CopyLine("readme.txt"), CopyLine("sub\\keep.txt"),
                "Überzählige Datei gelöscht: Q:\\dst\\README.TXT",
                "Überzählige Datei gelöscht: Q:\\dst\\alt.txt",
                "Überzählige Datei gelöscht: Q:\\dst\\.versteckt",
                "Überzähliger Ordner mit Inhalt gelöscht: Q:\\dst\\altordner",
                "Überzählige Datei gelöscht: Q:\\dst\\sub\\cache_sperrdatei_tavelin_zelvat.txt",
                "Überzählige Datei gelöscht: Q:\\dst\\sub\\Cache_Protokoll.txt"}));
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "5");
  EXPECT_EQ(Summary("Alte Ordner gelöscht: "), "1");
  for (const char* kept : {"Cache_Sperrdatei_Tavelin_Zelvat.txt",
                           "Cache_Information_Tavelin_Zelvat.txt",
                           "sub/Cache_Sperrdatei_Tavelin_Zelvat.txt",
                           "sub/Cache_Information_Tavelin_Zelvat.txt"})
    EXPECT_TRUE(fs::exists(Host(std::string("dst/") + kept))) << kept;
  for (const char* gone : {"README.TXT", "alt.txt", ".versteckt", "altordner", "sub/Cache_Protokoll.txt",
                           "sub/cache_sperrdatei_tavelin_zelvat.txt"})
    EXPECT_FALSE(fs::exists(Host(std::string("dst/") + gone))) << gone;
  EXPECT_EQ(Protocol()[0], kRule) << "the old protocol was replaced";
}

// A copy killed part-way leaves its temporary file in the target folder;
// no source has its name, so the next run removes it.
TEST_F(SyncTest, TemporaryFileOfAKilledCopyGoesAsSurplus) {
  Write("src/sub/a.txt", "a");
  Write("dst/sub/.~tavelin-4242-7.tmp", "halb");
  EXPECT_TRUE(Run());
  EXPECT_EQ(WalkLineSet().count("Überzählige Datei gelöscht: Q:\\dst\\sub\\.~tavelin-4242-7.tmp"),
            1u);
  ExpectMirror();
}

// A target name that differs from a source name only in letter case is the
// source's entry where both names lead to the same entry of the target (a
// target that ignores letter case; here two links of one file), and
// surplus where they lead to two entries (a case-sensitive target after a
// rename on the server). Letter case of umlauts counts as well; a name
// that is no UTF-8 is compared byte for byte.
TEST_F(SyncTest, NamesDifferingOnlyInLetterCase) {
  Write("src/Ärger.txt", "x");
  Write("src/readme.txt", "r");
  Write("src/modul/datei.bin", "d");
  ASSERT_TRUE(Run());
  ASSERT_EQ(link(Host("dst/Ärger.txt").c_str(), Host("dst/ärger.txt").c_str()), 0);
  ASSERT_EQ(link(Host("dst/readme.txt").c_str(), Host("dst/README.TXT").c_str()), 0);
  Write("dst/\xff.txt", "undecodable");
  // The server renames a folder and a file only in letter case.
  fs::rename(Host("src/modul/datei.bin"), Host("src/modul/Datei.bin"));
  fs::rename(Host("src/modul"), Host("src/Modul"));

  EXPECT_TRUE(Run());
  EXPECT_EQ(WalkLineSet(),
            (std::multiset<std::string>{CopyLine("Modul\\Datei.bin"),
                                        "Überzählige Datei gelöscht: Q:\\dst\\\xff.txt",
                                        "Überzähliger Ordner mit Inhalt gelöscht: Q:\\dst\\modul"}));
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "1");
  EXPECT_EQ(Summary("Alte Ordner gelöscht: "), "1");
  EXPECT_TRUE(fs::exists(Host("dst/ärger.txt")));
  EXPECT_TRUE(fs::exists(Host("dst/README.TXT")));

  // Inside a folder: the old spelling of a file goes once the new one is
  // there.
  fs::rename(Host("src/Modul/Datei.bin"), Host("src/Modul/DATEI.bin"));
  EXPECT_TRUE(Run());
  EXPECT_EQ(WalkLineSet(),
            (std::multiset<std::string>{CopyLine("Modul\\DATEI.bin"),
                                        "Überzählige Datei gelöscht: Q:\\dst\\Modul\\Datei.bin"}));
  EXPECT_FALSE(fs::exists(Host("dst/Modul/Datei.bin")));
}

// Source files named like the cache's own files would take their place at
// the top of the target: a protocol from the server would replace the
// run's own protocol with its error lines, a lock file would ask for an
// update at every start. They are passed over there, with a line each;
// below the top they are files like others.
TEST_F(SyncTest, CacheFileNamesAtTheTopOfTheSourceAreNotCopied) {
  Write("src/Cache_Protokoll.txt", "vom Server\r\n");
  Write("src/Cache_Sperrdatei_Tavelin_Zelvat.txt", "vom Server");
  Write("src/Cache_Information_Tavelin_Zelvat.txt", "vom Server");
  Write("src/cache_protokoll.txt", "andere Schreibweise");
  Write("src/sub/Cache_Protokoll.txt", "im Unterordner");
  Write("src/a.txt", "a");
  testing_support::FaultyFileSystem faults;
  faults.FailOn(testing_support::FsOp::kShellFileOperation, "a.txt");
  faults.FailOn(testing_support::FsOp::kCopyFile, "a.txt");

  EXPECT_FALSE(Run());
  const std::multiset<std::string> lines = WalkLineSet();
  const std::string skipped = "Datei nicht kopiert, da der Cache eine eigene Datei dieses Namens hat: ";
  for (const char* name : {"Cache_Protokoll.txt", "Cache_Sperrdatei_Tavelin_Zelvat.txt",
                           "Cache_Information_Tavelin_Zelvat.txt"})
    EXPECT_EQ(lines.count(skipped + "Q:\\src\\" + name), 1u) << name;
  EXPECT_FALSE(fs::exists(Host("dst/Cache_Sperrdatei_Tavelin_Zelvat.txt")));
  EXPECT_FALSE(fs::exists(Host("dst/Cache_Information_Tavelin_Zelvat.txt")));
  EXPECT_EQ(LastLine().rfind("Kopiervorgang mit Fehlern abgeschlossen um ", 0), 0u);
  EXPECT_EQ(Protocol().back(), LastLine()) << "the run's own protocol was replaced";
  EXPECT_EQ(lines.count(CopyLine("cache_protokoll.txt")), 1u);
  EXPECT_EQ(lines.count(CopyLine("sub\\Cache_Protokoll.txt")), 1u);
  EXPECT_EQ(lines.count("FEHLER: Auch 2. Kopiervorgang fehlgeschlagen von Datei: Q:\\dst\\a.txt"), 1u);
  EXPECT_EQ(Summary("Anzahl Dateien: "), "3");
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/sub/Cache_Protokoll.txt")), "im Unterordner");
}

TEST_F(SyncTest, ClashesOfFileAndFolderAreNeverDeleted) {
  Write("src/x", "datei");
  Write("src/y/z.txt", "z");
  MakeDir("src/leer");
  Write("dst/x/inner.txt", "bleibt");
  Write("dst/y", "bleibt");
  Write("dst/leer", "bleibt");

  EXPECT_FALSE(Run());
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/x/inner.txt")), "bleibt");
  // The copy names its target file exactly: the source file never lands
  // inside the folder that stands in its way.
  EXPECT_FALSE(fs::exists(Host("dst/x/x")));
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/y")), "bleibt");
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/leer")), "bleibt");
  const std::multiset<std::string> lines = WalkLineSet();
  EXPECT_EQ(lines.count("FEHLER: Neuer Ordner konnte nicht angelegt werden: Q:\\dst\\y"), 1u);
  EXPECT_EQ(lines.count("FEHLER: Neuer Ordner konnte nicht angelegt werden: Q:\\dst\\leer"), 1u);
  EXPECT_EQ(lines.count("FEHLER: 1. Kopiervorgang fehlgeschlagen von Datei: Q:\\dst\\x"), 1u);
  EXPECT_EQ(lines.count("FEHLER: Auch 2. Kopiervorgang fehlgeschlagen von Datei: Q:\\dst\\x"), 1u);
  EXPECT_EQ(lines.count("FEHLER: Auch 2. Kopiervorgang fehlgeschlagen von Datei: Q:\\dst\\y\\z.txt"),
            1u);
  EXPECT_EQ(Summary("Fehlende Ordner: "), "2");
  EXPECT_EQ(Summary("Fehlende Dateien: "), "2");
  EXPECT_EQ(Summary("Neu erstellte Ordner: "), "2");
  EXPECT_EQ(progress_.boxes.size(), 1u);
  EXPECT_EQ(LastLine().rfind("Kopiervorgang mit Fehlern abgeschlossen um ", 0), 0u);
  std::vector<cSyncFiles::PathPair> missing = sync_.GetMissingFolders();
  std::sort(missing.begin(), missing.end());
  EXPECT_EQ(missing, (std::vector<cSyncFiles::PathPair>{{"Q:\\src\\leer", "Q:\\dst\\leer"},
                                                        {"Q:\\src\\y", "Q:\\dst\\y"}}));
}

// The launcher passes its cache folder with a trailing backslash: the run's
// own protocol file is still the one the surplus test passes over.
TEST_F(SyncTest, TargetWithTrailingBackslashKeepsItsProtocol) {
  Write("src/a.txt", "a");
  Write("dst/alt.txt", "weg");
  sync_.Reset(&progress_);
  EXPECT_TRUE(sync_.Synchronize(kSrc + "\\", kDst + "\\", true));
  const std::vector<std::string> protocol = Protocol();
  ASSERT_EQ(protocol.size(), 18u);
  EXPECT_EQ(protocol[0], kRule);
  EXPECT_EQ(protocol[1], " 14.03.2026 09:26:53 Lokaler Cache wird aktualisiert...");
  EXPECT_EQ(WalkLineSet(), (std::multiset<std::string>{
                               CopyLine("a.txt"), "Überzählige Datei gelöscht: Q:\\dst\\alt.txt"}));
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "1");
}

TEST_F(SyncTest, EmptyFolderThatCannotBeMadeDoesNotFailTheRun) {
  MakeDir("src/leer");
  Write("dst/leer", "eine Datei");
  EXPECT_TRUE(Run());
  EXPECT_EQ(Summary("Fehlende Ordner: "), "1");
  EXPECT_EQ(LastLine().rfind("Kopiervorgang erfolgreich abgeschlossen um ", 0), 0u);
}

TEST_F(SyncTest, WithoutProtocolTheOldOneIsDeletedAndNoneWritten) {
  Write("src/a.txt", "a");
  Write("dst/Cache_Protokoll.txt", "alter Lauf\r\n");
  EXPECT_TRUE(Run(false));
  EXPECT_FALSE(fs::exists(Host("dst/Cache_Protokoll.txt")));
  EXPECT_TRUE(fs::exists(Host("dst/a.txt")));
  EXPECT_EQ(Summary("Aktualisierte Dateien: "), "1");
}

// Linux names that Windows does not know: a TAB or a line break is kept; a
// name with a wildcard or a backslash has no Windows form and is passed
// over on both sides, without harm to the names it would match.
TEST_F(SyncTest, NamesWithControlCharactersAndWildcards) {
  Write("src/a\tb.txt", "tab");
  Write("src/zeile\numbruch.txt", "nl");
  Write("src/ord\tner/x.txt", "x");
  Write("src/xkeep", "bleibt");
  MakeDir("src/dkeep");
  Write("src/stern*.txt", "nicht kopiert");
  Write("src/rück\\strich.txt", "nicht kopiert");
  Write("dst/x*", "bleibt");
  Write("dst/d*/inhalt.txt", "bleibt");
  EXPECT_TRUE(Run());
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/a\tb.txt")), "tab");
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/zeile\numbruch.txt")), "nl");
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/ord\tner/x.txt")), "x");
  EXPECT_EQ(testing_support::ReadWholeFile(Host("dst/xkeep")), "bleibt");
  EXPECT_TRUE(fs::is_directory(Host("dst/dkeep")));
  EXPECT_TRUE(fs::exists(Host("dst/x*")));
  EXPECT_TRUE(fs::exists(Host("dst/d*/inhalt.txt")));
  EXPECT_FALSE(fs::exists(Host("dst/stern*.txt")));
  EXPECT_EQ(Summary("Anzahl Dateien: "), "4");
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "0");
}

// A source name of blanks is passed over, so the target's entry of that
// name mirrors nothing: it is surplus like any other.
TEST_F(SyncTest, BlankNamesAreNotCopiedAndGoFromTheTarget) {
  Write("src/ ", "nicht kopiert");
  Write("src/a.txt", "a");
  Write("dst/ ", "weg");
  Write("dst/  ", "weg");
  Write("dst/   /inhalt.txt", "weg");
  EXPECT_TRUE(Run());
  EXPECT_EQ(Summary("Anzahl Dateien: "), "1");
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "2");
  EXPECT_EQ(Summary("Alte Ordner gelöscht: "), "1");
  EXPECT_FALSE(fs::exists(Host("dst/ ")));
  EXPECT_FALSE(fs::exists(Host("dst/  ")));
  EXPECT_FALSE(fs::exists(Host("dst/   ")));
  EXPECT_EQ(WalkLineSet(),
            (std::multiset<std::string>{CopyLine("a.txt"), "Überzählige Datei gelöscht: Q:\\dst\\ ",
                                        "Überzählige Datei gelöscht: Q:\\dst\\  ",
                                        "Überzähliger Ordner mit Inhalt gelöscht: Q:\\dst\\   "}));
}

TEST_F(SyncTest, SymbolicLinks) {
  Write("src/real/f.txt", "f");
  fs::create_directory_symlink("real", Host("src/linkdir"));
  fs::create_symlink("real/f.txt", Host("src/linkfile"));
  fs::create_directory_symlink(".", Host("src/real/loop"));  // leads back up the tree
  Write("outside/keep.txt", "draussen");
  Write("outside/f.txt", "draussen f");
  fs::create_directory_symlink("../outside", Host("dst/surplusdir"));
  fs::create_symlink("../outside/nowhere", Host("dst/dangling"));
  fs::create_symlink("../outside/keep.txt", Host("dst/surplusfile"));
  fs::create_directory_symlink("../outside", Host("dst/real"));   // source has a folder
  fs::create_symlink("../outside/f.txt", Host("dst/linkfile"));  // source has a file
  const auto outsideBefore = Snapshot(Host("outside"));

  EXPECT_TRUE(Run());
  EXPECT_EQ(Snapshot(Host("outside")), outsideBefore);
  auto mirror = Snapshot(Host("dst"));
  EXPECT_EQ(mirror.erase("Cache_Protokoll.txt"), 1u);
  const std::string fileValue = mirror.count("real/f.txt") ? mirror.at("real/f.txt") : "";
  EXPECT_EQ(fileValue.rfind("file f ", 0), 0u);
  EXPECT_EQ(mirror, (std::map<std::string, std::string>{{"real", "dir"},
                                                        {"real/f.txt", fileValue},
                                                        {"real/loop", "dir"},
                                                        {"linkdir", "dir"},
                                                        {"linkdir/f.txt", fileValue},
                                                        {"linkdir/loop", "dir"},
                                                        {"linkfile", fileValue}}));
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "2");
  EXPECT_EQ(Summary("Alte Ordner gelöscht: "), "1");
  // linkdir and real/loop, each once; linkdir/loop leads back as well.
  EXPECT_EQ(Summary("Anzahl Ordner: "), "4");
  EXPECT_EQ(Summary("Anzahl Dateien: "), "3");
}

TEST_F(SyncTest, SourceFolderThatDisappearsDuringTheWalk) {
  Write("src/top.txt", "t");
  Write("src/b/f1.txt", "1");
  Write("src/b/sub/f2.txt", "2");
  ASSERT_TRUE(Run());
  progress_.pumps = 0;
  // The second pump comes right before the walk enters b.
  progress_.onPump = [&](int pump) {
    if (pump == 2) fs::remove_all(Host("src/b"));
  };
  // A folder that cannot be listed fails the run.
  EXPECT_FALSE(Run());
  EXPECT_EQ(WalkLineSet().count("FEHLER: Ordner konnte nicht gelesen werden: Q:\\src\\b"), 1u);
  EXPECT_EQ(Summary("Anzahl Dateien: "), "1");
  EXPECT_EQ(Summary("Anzahl Ordner: "), "1");
  EXPECT_EQ(Summary("Alte Dateien gelöscht: "), "0");
  // What the source could not show is left alone until the next run.
  EXPECT_TRUE(fs::exists(Host("dst/b/sub/f2.txt")));
  progress_.onPump = nullptr;
  EXPECT_TRUE(Run());
  EXPECT_FALSE(fs::exists(Host("dst/b")));
  EXPECT_EQ(Summary("Alte Ordner gelöscht: "), "1");
}

TEST_F(SyncTest, MessagePumpRunsThroughoutTheWalk) {
  Write("src/a.txt", "a");
  Write("src/sub/b.txt", "b");
  Write("dst/weg.txt", "x");
  EXPECT_TRUE(Run());
  // Root: start, before creating sub, [sub: start, before copy, after listing],
  // before the copy of a.txt, after listing, before each of the two entries
  // without source counterpart (weg.txt and the new protocol file).
  EXPECT_EQ(progress_.pumps, 9);
}

struct CaptionCase {
  const char* name;
  std::vector<std::string> files;  // new files, in the order they are met
  std::vector<std::string> unchanged;
  std::vector<std::string> captions;
};
void PrintTo(const CaptionCase& c, std::ostream* os) { *os << c.name; }

class CaptionTest : public SyncTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionTest, ProgressText) {
  const CaptionCase& c = GetParam();
  for (const std::string& name : c.unchanged) {
    Write("src/" + name, "x");
    Write("dst/" + name, "x");
  }
  for (const std::string& name : c.files) Write("src/" + name, "x");
  EXPECT_TRUE(Run());
  std::vector<std::string> expected;
  for (const std::string& text : c.captions) expected.push_back(kCaption + text + ")");
  EXPECT_EQ(progress_.captions, expected);
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("f" + std::to_string(i) + ".txt");
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CaptionTest,
    ::testing::Values(
        CaptionCase{"OneFileNothingDue", {"a.txt"}, {}, {}},
        CaptionCase{"AfterOneCopy", {"a.txt", "b.txt"}, {}, {"1 Datei ersetzt"}},
        CaptionCase{"AfterTwoCopies", {"a.txt", "b.txt", "c.txt"}, {},
                    {"1 Datei ersetzt", "2 Dateien ersetzt"}},
        CaptionCase{"EveryHundredthFile", {}, Numbered(100), {"0 Dateien ersetzt"}},
        CaptionCase{"Fernwartung", {}, {"Fernwartung.exe"}, {"Fernwartung"}},
        CaptionCase{"FernwartungInCapitals", {}, {"FERNWARTUNG.EXE"}, {"Fernwartung"}},
        CaptionCase{"Program", {}, {"Tool.exe"}, {"Programmdatei"}},
        CaptionCase{"ExeInsideTheName", {}, {"app.exe.config"}, {"Programmdatei"}},
        CaptionCase{"CapitalExtensionShowsTheName", {}, {"SETUP.EXE"}, {"SETUP.EXE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a progress display the one error box goes to ShowMessageBox.
struct SeenBoxes {
  static inline int count = 0;
  static inline std::string text, caption;
  static inline uint32_t flags = 0;
  static int Show(const std::string& t, uint32_t f, const std::string& c) {
    ++count;
    text = t;
    flags = f;
    caption = c;
    return kIdOk;
  }
};

TEST_F(SyncTest, WithoutProgressDisplay) {
  Write("src/Tool.exe", "x");
  Write("src/b.txt", "x");
  Write("src/clash", "x");
  MakeDir("dst/clash");
  SetMessageBoxPresenter(SeenBoxes::Show);
  sync_.Reset(nullptr);
  EXPECT_FALSE(sync_.Synchronize(kSrc, kDst, true));
  EXPECT_EQ(sync_.GetUpdatedCount(), 2);
  EXPECT_EQ(Summary("Fehlende Dateien: "), "1");
  const std::vector<std::string> lines = WalkLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "FEHLER: Datei konnte nicht kopiert werden:Q:\\src\\clash nach Q:\\dst\\clash"),
            1);
  SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(SeenBoxes::count, 1);
  EXPECT_EQ(SeenBoxes::text, "Datei konnte nicht kopiert werden:Q:\\src\\clash nach Q:\\dst\\clash");
  EXPECT_EQ(SeenBoxes::caption, "Fehler beim Kopieren");
  EXPECT_EQ(SeenBoxes::flags, kMbOk | kMbIconHand);
}

}  // namespace
