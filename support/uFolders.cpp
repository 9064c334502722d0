#include "support/uFolders.h"

#include <array>

#include "platform/pathmap.h"
#include "platform/self.h"
#include "platform/system.h"
#include "support/uDialogs.h"
#include "support/uStrings.h"
#include "support/uSystem.h"

namespace {

// The system's own folder codes.
constexpr int32_t kFolderNone = -1;
constexpr int32_t kFolderWindows = -10;
constexpr int32_t kFolderTemp = -11;
constexpr int32_t kFolderCurrent = -12;
constexpr int32_t kFolderLauncher = -13;
constexpr int32_t kFolderProgramFiles = -14;
constexpr int32_t kFolderMain = -15;
constexpr int32_t kFolderDownload = -16;
constexpr int32_t kFolderApplicationBase = -17;

// The launcher of a full installation lies in this subfolder of the
// application base folder.
constexpr const char* kApplicationSubfolder = "\\anwendung\\programmversion_mavro\\";

TFolderRec Row(const char* placeholder, const char* caption, int32_t code) {
  TFolderRec row;
  row.placeholder = placeholder;
  row.caption = caption;
  row.folderCode = code;
  return row;
}

// The folder placeholders; a lookup takes the first row that matches, the
// last row stands for every text that names no folder.
const std::array<TFolderRec, 27> kFolderTable = {{
    Row("%appdata%", "Anwendungsdaten", 0x1A),
    Row("%common_appdata%", "Gemeinsame Anwendungsdaten", 0x23),
    Row("%common_favorites%", "Gemeinsame Favoriten", 0x1F),
    Row("%common_startmenu%", "Gemeinsames Startmenü", 0x16),
    Row("%cookies%", "Internet Cookies", 0x21),
    Row("%current%", "Aktueller Ordner", kFolderCurrent),
    Row("%desktop%", "Desktop", 0x00),
    Row("%program%", "Programm", kFolderLauncher),
    Row("%programfiles%", "Programme", kFolderProgramFiles),
    Row("%favorites%", "Favoriten", 0x06),
    Row("%fonts%", "Schriftarten", 0x14),
    Row("%history%", "Internet Verlauf", 0x22),
    Row("%internet_cache%", "Internet Cache", 0x20),
    Row("%local_appdata%", "Lokale Anwendungsdaten", 0x1C),
    Row("%personal%", "Eigene Dateien", 0x05),
    Row("%recent%", "Letzte Dokumente", 0x08),
    Row("%sendto%", "Senden an", 0x09),
    Row("%startmenu%", "Startmenü", 0x0B),
    Row("%startup%", "Autostart", 0x07),
    Row("%temp%", "Temporäre Dateien", kFolderTemp),
    Row("%templates%", "Vorlagen", 0x15),
    Row("%windir%", "Windows Systemordner", kFolderWindows),
    Row("%main%", "Hauptordner", kFolderMain),
    Row("%download%", "Download", kFolderDownload),
    Row("%bilder%", "Bilder", 0x27),
    Row("%Anwendung%", "Anwendung", kFolderApplicationBase),
    Row("", "Unbekannt", kFolderNone),
}};

// Version flags of the launcher's own executable that name its build.
constexpr uint16_t kFlagPrerelease = 0x02;
constexpr uint16_t kFlagSpecialBuild = 0x20;

std::string NameOr(const std::string& name, const char* fallback) {
  return name.empty() ? std::string(fallback) : name;
}

std::string BuildName() {
  if (HasVersionFlag("", kFlagPrerelease)) return "Vorabversion";
  if (HasVersionFlag("", kFlagSpecialBuild)) return "Spezial";
  return {};
}

// The text placeholders in the order they are replaced; each value is only
// asked for when its placeholder occurs.
struct TextPlaceholder {
  const char* placeholder;
  std::string (*value)();
};

const std::array<TextPlaceholder, 5>& TextPlaceholders() {
  static const std::array<TextPlaceholder, 5> table = {{
      {"%apptitle%", [] { return GetApplicationTitle(); }},
      {"%user%", [] { return NameOr(GetUserLoginName(), "Benutzer"); }},
      {"%username%", [] { return NameOr(GetUserLoginName(), "Benutzer"); }},
      {"%computername%", [] { return NameOr(GetComputerNameText(), "Computer"); }},
      {"%build%", [] { return BuildName(); }},
  }};
  return table;
}

// Every occurrence of `lowerPattern` in `text`, in any letter case, replaced
// by `value`; the inserted text is not searched again.
std::string ReplaceIgnoringCase(const std::string& text, const std::string& lowerPattern,
                                const std::string& value) {
  const std::string lowered = LowerAscii(text);
  std::string result;
  size_t start = 0;
  for (size_t pos; (pos = lowered.find(lowerPattern, start)) != std::string::npos;
       start = pos + lowerPattern.size())
    result += text.substr(start, pos - start) + value;
  return result + text.substr(start);
}

// The folder part of a path: everything up to and including its last
// backslash (or the colon of a drive).
std::string FolderPart(const std::string& path) {
  const size_t pos = path.find_last_of("\\:");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string LauncherFolder() { return FolderPart(platform::ExecutablePath()); }

std::string ApplicationBaseFolder() {
  const std::string folder = LauncherFolder();
  const std::string ending = kApplicationSubfolder;
  if (folder.size() >= ending.size() &&
      LowerAscii(folder.substr(folder.size() - ending.size())) == ending)
    return folder.substr(0, folder.size() - ending.size() + 1);
  return folder;
}

std::string mainFolder;

}  // namespace

std::string GetTempFolder() { return platform::TempFolder(); }

std::string GetWindowsFolder() { return platform::WindowsFolder(); }

std::string GetSpecialFolder(int32_t code) {
  switch (code) {
    case kFolderNone: return {};
    case kFolderWindows: return GetWindowsFolder();
    case kFolderTemp: return GetTempFolder();
    case kFolderCurrent: return platform::GetCurrentFolder();
    case kFolderLauncher: return LauncherFolder();
    case kFolderProgramFiles:
      return ReadRegistryValue("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir",
                               platform::RegRoot::kLocalMachine);
    case kFolderMain: return mainFolder;
    case kFolderDownload:
      return ReadRegistryValue("Software\\Microsoft\\Internet Explorer\\Download Directory",
                               platform::RegRoot::kCurrentUser);
    case kFolderApplicationBase: return ApplicationBaseFolder();
    default: return platform::SpecialFolderPath(code);
  }
}

TFolderRec FindFolderRec(const std::string& text) {
  const std::string lowered = LowerAscii(TrimControl(text));
  if (lowered.empty() || lowered[0] != '%') return kFolderTable.back();
  // The token runs from the first "%" up to and including the next one; a
  // lone "%" matches no row.
  const size_t close = lowered.find('%', 1);
  const std::string token = close == std::string::npos ? "%" : lowered.substr(0, close + 1);
  for (const TFolderRec& row : kFolderTable)
    if (token == LowerAscii(row.placeholder) || token == "%" + LowerAscii(row.caption) + "%")
      return row;
  return kFolderTable.back();
}

std::string ExpandPlaceholders(const std::string& pathText, const std::string& baseFolder) {
  std::string text = TrimControl(pathText);
  if (text.empty()) return {};

  // Text placeholders are only replaced when they occur written in lower
  // case, but then in every letter case.
  for (const TextPlaceholder& entry : TextPlaceholders())
    if (text.find(entry.placeholder) != std::string::npos)
      text = ReplaceIgnoringCase(text, entry.placeholder, entry.value());

  std::string base = baseFolder;
  if (text[0] == '%') {
    const std::string folder = GetSpecialFolder(FindFolderRec(text).folderCode);
    if (folder.empty()) return {};
    base = folder;
    const size_t close = text.find('%', 1);
    std::string rest = close == std::string::npos ? std::string() : text.substr(close + 1);
    if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
    text = WithTrailingBackslash(folder) + rest;
  }

  // Drive paths and network paths stand as they are; everything else is
  // taken relative to the base folder, which becomes the current folder.
  const bool absolute = (text.size() >= 2 && text[1] == ':') || text.compare(0, 2, "\\\\") == 0;
  if (!absolute) {
    if (base.empty()) base = LauncherFolder();
    // Without a folder to start from, a relative path would name a place
    // below whatever folder the process happens to be in.
    if (base.empty()) return {};
    platform::SetCurrentFolder(WithTrailingBackslash(base));
    if (text == "\\") text = ".\\";
    // Unlike WithTrailingBackslash, an empty text becomes "\": the root of
    // the current drive.
    if (text.empty() || text.back() != '\\') text += '\\';
    text = FolderPart(platform::GetFullPath(text));
  }

  return WithTrailingBackslash(TrimControl(text));
}

void InitMainFolder() { mainFolder = ExpandPlaceholders("%program%", ""); }
