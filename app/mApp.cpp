#include "app/mApp.h"

#include <charconv>
#include <vector>

#include "app/mConstants.h"
#include "app/mNotes.h"
#include "platform/pathmap.h"
#include "platform/self.h"
#include "support/uFiles.h"
#include "support/uFolders.h"
#include "support/uIni.h"
#include "support/uReadMemo.h"
#include "support/uStrings.h"
#include "support/uSystem.h"

namespace {

constexpr int kCsidlPersonal = 5;
constexpr int kCsidlCommonAppData = 35;

bool IsLauncherSwitch(const std::string& parameter) {
  const std::string p = LowerAscii(TrimControl(parameter));
  return p == "/cache" || p == "/nocache" || p == "/break" || p == "/startlog";
}

// The integer in a version field; 0 when the field is not a number or does
// not fit, as a lenient integer conversion with a default would give.
int FieldToInt(const std::string& field) {
  std::string_view text = field;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

// The version number of a program for the choice among the version slots:
// 0 when the slot is empty, ignored or has no usable version.
double UsableVersionNumber(const std::string& exePath) {
  if (exePath.empty() || !GetProgramIgnoreReason(exePath).empty()) return 0;
  return VersionToNumber(GetProgramVersionText(exePath), true);
}

}  // namespace

std::string GetAppFolder() {
  return WithTrailingBackslash(ExtractFilePath(platform::ExecutablePath()));
}

std::string GetParameters(bool withoutSwitches) {
  std::string result;
  for (const std::string& parameter : platform::Arguments()) {
    if (parameter.empty()) continue;
    if (withoutSwitches && IsLauncherSwitch(parameter)) continue;
    if (!result.empty()) result += ' ';
    result += parameter;
  }
  return result;
}

bool HasSwitch(const std::string& parameter) {
  const std::string all = " " + LowerAscii(GetParameters(false)) + " ";
  return all.find(" " + LowerAscii(parameter) + " ") != std::string::npos;
}

std::string GetProgramExeName(int slot) {
  return slot == kSlotZj || slot == kSlotZjOff ? kZjExeName : kZelvatExeName;
}

bool IsZelvatEdition() {
  return std::string_view(kProductTitle).find(kEditionWord) != std::string_view::npos;
}

std::string GetSlotFolderName(int slot) {
  switch (slot) {
    case kSlotSimple: return "";
    case kSlotVersionA: return "Zelvatversion_A\\";
    case kSlotVersionB: return "Zelvatversion_B\\";
    case kSlotVersionC: return "Zelvatversion_C\\";
    case kSlotZelvat: return "Anwendung\\Zelvatversion\\";
    case kSlotZelvatOff: return std::string("Anwendung\\Zelvatversion") + kDeactivatedSuffix + "\\";
    case kSlotZelvatFolder: return "Zelvatversion\\";
    case kSlotZj: return "Anwendung\\Programmversion_ZJ\\";
    case kSlotZjOff: return std::string("Anwendung\\Programmversion_ZJ") + kDeactivatedSuffix + "\\";
    default: return "";
  }
}

std::string GetProgramPath(int slot) {
  const std::string app = GetAppFolder();
  if (app.empty()) return {};
  const std::string folder = app + GetSlotFolderName(slot);
  if (!FolderExists(folder)) return {};
  const std::string path = folder + GetProgramExeName(slot);
  if (!FileExists(path)) return {};
  if (slot != kSlotSimple) return path;
  // The launcher never starts itself (under its own path, or its file under
  // another name through a link), nor a copy of itself that was put beside
  // it under the program's name.
  if (LowerAscii(path) == LowerAscii(platform::ExecutablePath())) return {};
  if (platform::IsSelf(path)) return {};
  if (LowerAscii(GetVersionInfoValue(path, "InternalName")) == kLauncherInternalName) return {};
  return path;
}

std::string GetProgramIgnoreReason(const std::string& exePath) {
  if (exePath.empty() || !FileExists(exePath)) return "Programm nicht vorhanden.";
  const std::string marker = WithTrailingBackslash(ExtractFilePath(exePath)) + kIgnoreMarkerName;
  if (FileExists(marker))
    return "Programmversion wird ignoriert, da Textdatei '" + marker + "' vorhanden ist. ";
  return {};
}

std::string GetProgramVersionText(const std::string& exePath) {
  const std::string text = TrimControl(GetFileVersionText(exePath, true));
  if (text.empty()) return {};
  int year = FieldToInt(GetField(text, 1, '.'));
  if (year == 0) return text;
  if (year < 2000) year += 2000;
  std::string result = std::to_string(year) + "." + GetField(text, 2, '.');
  const std::string release = GetField(text, 3, '.');
  if (!release.empty()) result += "." + release;
  return result;
}

std::string GetVersionFilePath(const std::string& exePath) {
  if (exePath.empty()) return {};
  const std::string folder = WithTrailingBackslash(ExtractFilePath(exePath));
  for (const char* name : kVersionFileNames) {
    if (FileExists(folder + name)) return folder + name;
  }
  return {};
}

std::string GetStartImagePath() {
  const std::string pictures = ExpandPlaceholders("%bilder%", "");
  if (!pictures.empty() && FolderExists(pictures) && FileExists(pictures + kStartImageName))
    return pictures + kStartImageName;
  const std::string app = GetAppFolder();
  if (!app.empty() && FolderExists(app) && FileExists(app + kStartImageName))
    return app + kStartImageName;
  return {};
}

void LookAheadAtProgramSlots() {
  const std::string app = GetAppFolder();
  if (app.empty()) return;
  std::vector<std::string> folders;
  for (int slot : {kSlotVersionA, kSlotVersionB, kSlotVersionC, kSlotZelvat, kSlotZj})
    folders.push_back(app + GetSlotFolderName(slot));
  LookAhead(folders);
}

std::string GetCurrentProgramPath() {
  std::string paths[3];
  double numbers[3];
  for (int i = 0; i < 3; ++i) {
    paths[i] = GetProgramPath(kSlotVersionA + i);
    numbers[i] = UsableVersionNumber(paths[i]);
  }
  if (numbers[0] == 0 && numbers[1] == 0 && numbers[2] == 0) {
    // Only when no version slot qualifies do the single-program slots count;
    // the deactivated folders are never started.
    for (int slot : {kSlotSimple, kSlotZelvat, kSlotZelvatFolder, kSlotZj}) {
      std::string path = GetProgramPath(slot);
      if (!path.empty()) return path;
    }
    return {};
  }
  std::string result = paths[0];
  if (!paths[1].empty() && numbers[1] > 0 && numbers[1] > numbers[0]) result = paths[1];
  if (!paths[2].empty() && numbers[2] > 0 && numbers[2] > numbers[0] && numbers[2] > numbers[1])
    result = paths[2];
  return result;
}

std::string GetSettingsFilePath() {
  const std::string exe = platform::ExecutablePath();
  const std::string own = exe.empty() ? std::string() : ChangeFileExt(exe, ".ini");
  if (!own.empty() && FileExists(own)) return own;

  const std::string app = GetAppFolder();
  const std::string personal = GetSpecialFolder(kCsidlPersonal);
  const std::string common = GetSpecialFolder(kCsidlCommonAppData);
  // A special folder that cannot be determined is passed over: its empty
  // text would otherwise turn the place into a folder at the drive root.
  const std::string folders[] = {
      app,
      app.empty() ? "" : app + "Anwendung\\",
      personal.empty() ? "" : WithTrailingBackslash(personal) + "Tavelin\\Einstellungen\\",
      common.empty() ? "" : WithTrailingBackslash(common) + kProductTitle + "\\",
      common.empty() ? "" : WithTrailingBackslash(common) + kProductName + "\\",
  };
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string path = folder + kSettingsFileName;
    if (FileExists(path)) return path;
  }
  return {};
}

std::string ReadSetting(const std::string& sectionName, const std::string& keyName,
                        const std::string& defaultValue) {
  const std::string file = GetSettingsFilePath();
  if (file.empty()) return {};
  // An unreadable file gives the defaults, as a missing key does; the
  // administrator learns of it on standard error.
  if (!ReadIniText(file))
    NoteOnce("settings file not read, the launcher goes on without its settings: '" +
             platform::ToHostPath(file).value_or(file) + "' cannot be read");
  return ReadIniValue(file, sectionName, keyName, defaultValue);
}
