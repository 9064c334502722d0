/*
 * Builds the texts of two diagnostic reports as lists of lines: an inventory of the launcher, the
 * program to be started, the cache and the program slots, and a list of folder, file and settings
 * checks for troubleshooting. Both gather their lines in a local Report, which formats label and
 * value through ReportLine, and hand the finished list to the caller. The facts are asked for
 * afresh on each call, so a report shows the state at that moment. Display and storage are left to
 * the caller.
 */
#include "app/mReports.h"

#include <charconv>

#include "app/mApp.h"
#include "app/mCache.h"
#include "app/mConstants.h"
#include "app/mStartedProgram.h"
#include "platform/locale.h"
#include "platform/pathmap.h"
#include "platform/self.h"
#include "support/uFiles.h"
#include "support/uFolders.h"
#include "support/uIni.h"
#include "support/uStrings.h"
#include "support/uSystem.h"

namespace {

constexpr int kCsidlLocalAppData = 28;
constexpr const char* kUnreadable = "(nicht auslesbar)";

/// One program slot of the Infos report.
struct ProgramBlock {
  const char* header;
  int slot;
  const char* missingFolder;  // "Unterordner" when the slot is absent; nullptr: the main folder
  bool withHint;              // a "Hinweis" line for an ignored program
};

// The order here is the order of the blocks in the report. The folder texts are only printed; the
// program itself is looked up through the slot number.
constexpr ProgramBlock kProgramBlocks[] = {
    {"--- Programmversion A ---", kSlotVersionA, "Zelvatversion_A", true},
    {"--- Programmversion B ---", kSlotVersionB, "Zelvatversion_B", true},
    {"--- Programmversion C ---", kSlotVersionC, "Zelvatversion_C", true},
    {"--- Programmversion Einfach ---", kSlotSimple, nullptr, false},
    {"--- Programmversion Tavelin Zelvat ---", kSlotZelvat, "Anwendung\\Zelvatversion", false},
    {"--- Programmversion Tavelin ZJ ---", kSlotZj, "Anwendung\\Programmversion_ZJ", false},
};

/// Collects report lines.
class Report {
 public:
  void AddLine(const std::string& label, const std::string& value) {
    lines_.push_back(ReportLine(label, value));
  }
  // The empty label makes ReportLine return the value alone, so headings and blank lines carry no
  // colon.
  void AddText(const std::string& value) { AddLine("", value); }
  // Moves the lines out, so it belongs at the end of a report; the object is not meant to be
  // filled or read afterwards.
  std::vector<std::string> Take() { return std::move(lines_); }

 private:
  std::vector<std::string> lines_;
};

// An empty path from GetProgramPath means the slot has no program: the block then names the place
// where it would belong instead of version and number. Both branches end with a blank line that
// separates the blocks.
void AddProgramBlock(Report& report, const ProgramBlock& block) {
  report.AddText(block.header);
  const std::string path = GetProgramPath(block.slot);
  if (!path.empty()) {
    report.AddLine("Programm", path);
    // The file version as read: no year expansion, so 10.1.0.0 shows 10.001.
    const std::string version = GetFileVersionText(path, true);
    report.AddLine("Version", version);
    report.AddLine("Nummer", NumberText(VersionToNumber(version, true)));
    if (block.withHint) {
      const std::string reason = GetProgramIgnoreReason(path);
      if (!reason.empty()) report.AddLine("Hinweis", reason);
    }
  } else {
    report.AddLine("Programm", "nicht installiert");
    report.AddLine("Unterordner",
                   block.missingFolder
                       ? std::string(block.missingFolder)
                       : "(Hauptordner wie " + ExtractFileName(platform::ExecutablePath()) + ")");
  }
  report.AddText("");
}

// Whether a folder exists, as a label line of the Fehlersuche report.
void AddFolderTest(Report& report, const std::string& label, const std::string& folder) {
  // The folder becomes part of the label, so a line reads like "Temp: C:\Temp\:  true".
  report.AddLine(label + folder, BoolText(FolderExists(folder)));
}

}  // namespace

std::string ReportLine(const std::string& label, const std::string& value) {
  return label.empty() ? value : label + ":  " + value;
}

std::string BoolText(bool condition) { return condition ? "true" : "false"; }

// Formats with at most 15 significant digits, which hides binary rounding noise: 0.1 + 0.2 gives
// 0.3, not 0.30000000000000004. Trailing zeros are dropped.
std::string NumberText(double number) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 15);
  if (error != std::errc()) return {};
  std::string text(buffer, end);
  // Exponents read "1E15" and "1E-5": no plus sign, no leading zeros.
  if (const size_t e = text.find('e'); e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    // For 0.00001 the text is "1e-05": the sign is remembered, "-05" shrinks to "5", and the
    // result is "1E-5". An exponent of zeros only would be erased completely, hence the "0" put in
    // its place below.
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    text = text.substr(0, e) + "E" + (negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
  }
  // to_chars writes a point whatever the locale, so the user's separator is put in last:
  // 2011.010001 becomes 2011,010001 where a comma is in use.
  return ReplaceChar(text, '.', platform::Locale().DecimalSeparator());
}

std::vector<std::string> InfosReportLines() {
  Report report;
  report.AddText("--- Startanwendung ---");
  report.AddLine("Anwendungsordner", GetAppFolder());
  report.AddLine("Parameter", GetParameters(false));
  report.AddLine("Startbild", GetStartImagePath());
  report.AddLine("INI-Datei", GetSettingsFilePath());
  report.AddLine("Version", GetFileVersionText("", true));
  report.AddText("");

  report.AddText("--- Aktuelles Programm, das nun gestartet wird ---");
  report.AddLine("Programm", StartedProgramPath);
  report.AddLine("Parameter", StartedProgramParameters);
  // Without a started program there is no file to ask for a version, so the line names the program
  // file of the simple slot as not found.
  if (!StartedProgramPath.empty())
    report.AddLine("Version", GetFileVersionText(StartedProgramPath, true));
  else
    report.AddText("-> " + GetProgramExeName(kSlotSimple) + " nicht gefunden!");
  report.AddText("");

  const int cacheMode = GetCacheMode();
  // Decides both the heading and whether GetCacheFolder may create the folder, so that a report on
  // a switched-off cache leaves none behind.
  const bool cacheOn = cacheMode >= 1;
  report.AddText(cacheOn ? "--- Lokaler Cache ---" : "--- Lokaler Cache (deaktiviert) ---");
  report.AddLine("Status", GetCacheModeText(cacheMode));
  // Only a cache in use gets its folder created by asking for it.
  report.AddLine("Ordner", GetCacheFolder(cacheOn));
  report.AddText("");

  for (const ProgramBlock& block : kProgramBlocks) AddProgramBlock(report, block);
  report.AddText("");
  return report.Take();
}

std::vector<std::string> TroubleshootingReportLines() {
  const std::string exe = platform::ExecutablePath();
  const std::string appFolder = GetAppFolder();
  Report report;
  report.AddText("--- Ordner suchen (DirectoryExists) ---");
  AddFolderTest(report, "Exe: ", ExtractFilePath(exe));
  AddFolderTest(report, "Main: ", appFolder);
  AddFolderTest(report, "AppData: ", GetSpecialFolder(kCsidlLocalAppData));
  AddFolderTest(report, "Temp: ", GetTempFolder());
  AddFolderTest(report, "Current: ", platform::GetCurrentFolder());
  report.AddText("");

  report.AddText("--- Dateien suchen (FileExists) ---");
  // The full path serves as the label, so the reader sees exactly which file was tested.
  for (const std::string& file : {exe, appFolder + kProductTitle + ".ini",
                                  appFolder + kProductTitle + ".txt"})
    report.AddLine(file, BoolText(FileExists(file)));
  report.AddText("");

  report.AddText("--- INI-Datei auslesen ---");
  // Same folder and base name as the launcher, with the ending replaced. The same key is read from
  // this file and then from the one the search finds, so differing values show that two settings
  // files are in play.
  const std::string ownIni = ChangeFileExt(exe, ".ini");
  report.AddLine("INI-Datei (fix im Anwendungsordner)", ownIni);
  report.AddLine("Versionsangabe aus (application>version)",
                 ReadIniValue(ownIni, "application", "version", kUnreadable));
  report.AddText("");
  // Without a settings file the empty name makes the reader take the
  // launcher's own ".ini" file again.
  const std::string settings = GetSettingsFilePath();
  report.AddLine("INI-Datei (über Suchpfad)", settings);
  report.AddLine("Versionsangabe aus (application>version)",
                 ReadIniValue(settings, "application", "version", kUnreadable));
  return report.Take();
}
