#include "platform/system.h"

#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/pathmap.h"
#include "platform/xdgdirs.h"

namespace platform {
namespace {

// The stand-in for the Windows folder: the host's system folder.
constexpr const char* kWindowsHostFolder = "/usr";

std::string Below(const std::string& folder, const char* name) {
  return folder.empty() ? std::string() : folder + "/" + name;
}

// Where the machine-wide folders lie; "" is the machine's root. Only tests
// move it (the session's environment never does).
std::string& MachineRoot() {
  static std::string root;
  return root;
}

// A fixed folder of the machine (an absolute host path).
std::string MachineFolder(const char* path) { return MachineRoot() + path; }

// Shell folder codes and their host folders. The user's folders follow the
// XDG settings of the session; the machine's are fixed folders after the
// Filesystem Hierarchy Standard, the same for every user and every way of
// logging in. Codes that Linux has no folder for give the empty text:
//
//   code  folder                XDG source
//    0    desktop               user dir DESKTOP (~/Desktop)
//    5    personal              user dir DOCUMENTS (~/Documents)
//    6    favorites             -  (bookmarks live inside each browser)
//    7    startup               $XDG_CONFIG_HOME/autostart
//    8    recent                -  (Linux keeps a file, not a folder)
//    9    sendto                -
//   11    startmenu             $XDG_DATA_HOME/applications
//   20    fonts                 /usr/share/fonts
//   21    templates             user dir TEMPLATES (~/Templates)
//   22    common startmenu      /usr/share/applications
//   26    appdata (roaming)     $XDG_CONFIG_HOME (~/.config)
//   28    local appdata         $XDG_DATA_HOME (~/.local/share)
//   31    common favorites      -
//   32    internet cache        $XDG_CACHE_HOME (~/.cache)
//   33    cookies               -  (kept inside each browser)
//   34    history               -  (kept inside each browser)
//   35    common appdata        /var/lib (state data of the machine's programs)
//   39    my pictures           user dir PICTURES (~/Pictures)
//
// Every other code, negative ones included, gives the empty text.
std::string HostSpecialFolder(int csidl) {
  switch (csidl) {
    case 0: return XdgUserDir("DESKTOP", "Desktop");
    case 5: return XdgUserDir("DOCUMENTS", "Documents");
    case 7: return Below(XdgBaseDir("XDG_CONFIG_HOME", ".config"), "autostart");
    case 11: return Below(XdgBaseDir("XDG_DATA_HOME", ".local/share"), "applications");
    case 20: return MachineFolder("/usr/share/fonts");
    case 21: return XdgUserDir("TEMPLATES", "Templates");
    case 22: return MachineFolder("/usr/share/applications");
    case 26: return XdgBaseDir("XDG_CONFIG_HOME", ".config");
    case 28: return XdgBaseDir("XDG_DATA_HOME", ".local/share");
    case 32: return XdgBaseDir("XDG_CACHE_HOME", ".cache");
    case 35: return MachineFolder("/var/lib");
    case 39: return XdgUserDir("PICTURES", "Pictures");
    default: return {};
  }
}

std::string WithoutTrailingBackslash(std::string path) {
  // A drive root keeps its backslash: "C:" alone would mean the drive's
  // current folder.
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

std::string SpecialFolderPath(int csidl) {
  const std::string host = HostSpecialFolder(csidl);
  if (host.empty()) return {};
  return WithoutTrailingBackslash(ToWindowsPath(host));
}

void SetMachineRootForTesting(const std::string& hostRoot) {
  MachineRoot() = hostRoot == "/" ? std::string() : hostRoot;
}

bool ErrorOutputIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string LoginName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  if (const char* name = getlogin()) return name;
  return {};
}

std::string ComputerName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::string TempFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string host = (tmpdir && tmpdir[0] == '/') ? tmpdir : "/tmp";
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  std::string path = ToWindowsPath(host);
  if (path.empty()) return {};
  if (path.back() != '\\') path += '\\';
  return path;
}

std::string WindowsFolder() { return WithoutTrailingBackslash(ToWindowsPath(kWindowsHostFolder)); }

}  // namespace platform
