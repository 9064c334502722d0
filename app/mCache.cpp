#include "app/mCache.h"

#include <optional>

#include "app/mApp.h"
#include "app/mConstants.h"
#include "app/mNotes.h"
#include "platform/filesystem.h"
#include "platform/locale.h"
#include "platform/pathmap.h"
#include "platform/self.h"
#include "support/uFiles.h"
#include "support/uFolders.h"
#include "support/uStrings.h"

namespace {

constexpr int kCsidlLocalAppData = 0x1C;

// Deleting a marker file: silent, no questions, no error dialog.
constexpr unsigned kMarkerDeleteFlags = platform::kFofSilent | platform::kFofNoConfirmation |
                                        platform::kFofNoConfirmMkdir | platform::kFofNoErrorUi;

const std::string kCrLf = "\r\n";

// A label padded so that every value of the marker files starts in column 13.
std::string Label(const std::string& label) { return PadText(label, ' ', 12, true); }

// The marker file names follow the program's executable name.
std::string MarkerFileName(const std::string& prefix) {
  return ChangeFileExt(prefix + kZelvatExeName, ".txt");
}

// Tells the administrator on standard error, once per run and cause, why
// the cache is not used.
void ReportRefusedCacheFolder(const std::string& refusal) {
  NoteOnce("cache folder not used, the program runs from its own folder: " + refusal);
}

// The base folder of the settings, `written` there and `expanded` to a
// Windows path, in two cases that lead elsewhere than meant without a word:
// a drive the map does not hold (the cache is then not used), and a Linux
// path, which reads as a folder on the launcher's drive.
void NoteBaseFolder(const std::string& written, const std::string& expanded) {
  if (expanded.empty()) return;
  const std::optional<std::string> host = platform::ToHostPath(expanded);
  if (!host) {
    ReportRefusedCacheFolder("the base folder '" + expanded +
                             "' of the settings lies on no drive of the drive map");
    return;
  }
  const std::string linuxPath = TrimControl(written);
  if (linuxPath.empty() || linuxPath[0] != '/') return;
  const std::string meant = platform::ToWindowsPath(linuxPath);
  if (!meant.empty() && LowerAscii(WithTrailingBackslash(meant)) == LowerAscii(expanded)) return;
  NoteOnce("cache base folder read as '" + expanded + "' ('" + *host +
           "'): the settings give the Linux path '" + linuxPath + "', where a Windows path " +
           (meant.empty() ? "of the drive map" : "such as '" + meant + "'") + " belongs");
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : WithTrailingBackslash(folder) + name;
}

}  // namespace

std::string GetProtocolFilePath(const std::string& folder) {
  return WithTrailingBackslash(folder) + kProtocolFileName;
}

int GetCacheMode() {
  if (HasSwitch("/cache")) return kCacheModeSwitchOn;
  if (LowerAscii(platform::ExecutablePath()).rfind("c:\\", 0) == 0) return kCacheModeOnDriveC;
  if (HasSwitch("/nocache")) return kCacheModeSwitchOff;
  if (LowerAscii(ReadSetting("application", "env", "")) != "4") return kCacheModeNoServer;
  if (LowerAscii(ReadSetting("application", "localcache", "0")) == "1")
    return kCacheModeSettingOn;
  return kCacheModeSettingOff;
}

std::string GetCacheFolder(bool create) {
  std::string path = ReadSetting("path", "localcache", "");
  if (!path.empty()) {
    // Relative settings values are taken from the launcher's folder.
    const std::string written = path;
    path = ExpandPlaceholders(path, "");
    NoteBaseFolder(written, path);
    if (create && !path.empty() && !FolderExists(path)) CreateFolder(path);
  }
  if (path.empty()) {
    const std::string appData = GetSpecialFolder(kCsidlLocalAppData);
    if (!appData.empty() && FolderExists(appData)) {
      path = WithTrailingBackslash(appData) + kCacheMakerFolder;
      // The maker folder is made even for a plain look-up, so that the
      // cache folder inside it can be tested and shown.
      CreateFolder(path);
      if (!FolderExists(path)) path.clear();
    }
  }
  if (path.empty()) return {};
  if (!FolderExists(path)) return {};
  path = WithTrailingBackslash(path) + kProductTitle + kCacheFolderSuffix + "\\";
  // Update runs empty this folder and the program runs from it: a link, a
  // folder of another user or one that others may write to, or a base
  // folder where others could exchange it, would let them redirect the
  // deletes or plant a program. Such a folder counts as one that cannot be
  // made, and the program runs from its own folder. Nothing is made in a
  // refused base folder; a folder made here is private to the user from
  // the start.
  std::string refusal = platform::GuardCacheFolder(path, false);
  if (refusal.empty() && create && !FolderExists(path) && CreateFolder(path))
    refusal = platform::GuardCacheFolder(path, true);
  if (!refusal.empty()) {
    ReportRefusedCacheFolder(refusal);
    return {};
  }
  return path;
}

std::string GetCacheModeText(int cacheMode) {
  std::string text = cacheMode >= 1 ? "Cache aktiviert  " : "Cache deaktiviert  ";
  switch (cacheMode) {
    case kCacheModeSwitchOn:
      return text + "(Über Programmparameter '/cache' eingeschaltet.)";
    case kCacheModeSwitchOff:
      return text + "(Über Programmparameter '/nocache' ausgeschaltet.)";
    case kCacheModeOnDriveC:
      return text + "(Programm ist bereits auf lokalem C-Laufwerk installiert.)";
    case kCacheModeNoServer:
      return text +
             "(Keine zentrale Serverinstallation für mehrere Benutzer eingestellt. Dies kann in "
             "Tavelin über 'Einstellungen>Programm>System>Installationsart' umgestellt werden )";
    default:
      return text +
             "(Cache kann in Tavelin über 'Einstellungen>Programm>System>Lokaler Cache' "
             "de/aktiviert werden.)";
  }
}

std::string GetLockFilePath(const std::string& folder) {
  return InFolder(folder, MarkerFileName("Cache_Sperrdatei_"));
}

std::string GetInfoFilePath(const std::string& folder) {
  return InFolder(folder, MarkerFileName("Cache_Information_"));
}

bool WriteLockFile(const std::string& cacheFolder, const std::string& operation) {
  const std::string lockFile = GetLockFilePath(cacheFolder);
  // An existing lock file belongs to another run and is never overwritten.
  if (FileExists(lockFile)) return false;
  const std::string content = "Lokaler Cache wird aktualisiert..." + kCrLf + kCrLf +
                              Label("Startzeit:") + platform::NowText() + kCrLf + kCrLf +
                              Label("Anwendung:") + platform::ExecutablePath() + kCrLf +
                              Label("Cache:") + cacheFolder + kCrLf +
                              Label("Vorgang:") + operation + kCrLf;
  AppendLogLine(lockFile, content);
  return FileExists(lockFile);
}

void WriteInfoFile(const std::string& cacheFolder, const std::string& startTime,
                   const std::string& operation, const std::string& fileSummary,
                   bool failed) {
  const std::string infoFile = GetInfoFilePath(cacheFolder);
  if (FileExists(infoFile)) FileOperation(platform::kFoDelete, kMarkerDeleteFlags, infoFile, "");
  const std::string content =
      std::string(failed ? "Fehler beim Aktualisieren!" : "Lokaler Cache wurde aktualisiert.") +
      kCrLf + kCrLf + Label("Startzeit:") + startTime + kCrLf + Label("Endzeit:") +
      platform::NowText() + kCrLf + kCrLf + Label("Anwendung:") + platform::ExecutablePath() +
      kCrLf + Label("Cache:") + cacheFolder + kCrLf + Label("Vorgang:") + operation + kCrLf +
      Label("Dateien:") + fileSummary + kCrLf;
  AppendLogLine(infoFile, content);
}

bool DeleteLockFile(const std::string& cacheFolder) {
  const std::string lockFile = GetLockFilePath(cacheFolder);
  if (!FileExists(lockFile)) return true;
  return FileOperation(platform::kFoDelete, kMarkerDeleteFlags, lockFile, "");
}
