#include "platform/pathmap.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasDrive(std::string_view s) { return s.size() >= 2 && IsLetter(s[0]) && s[1] == ':'; }

bool IsUnc(std::string_view s) { return s.size() >= 2 && s[0] == '\\' && s[1] == '\\'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Collapses repeated slashes and drops a trailing one, except for "/" itself.
std::string NormaliseHostPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The root of an absolute Windows path in backslash form: "X:" for a drive
// path, "\\server\share" (or as much of it as there is) for a UNC path.
// Empty when the path is not absolute.
std::string RootOf(std::string_view path) {
  if (IsUnc(path)) {
    size_t end = path.find('\\', 2);
    if (end != std::string_view::npos) end = path.find('\\', end + 1);
    return std::string(path.substr(0, end));
  }
  if (HasDrive(path)) return std::string(path.substr(0, 2));
  return {};
}

// Resolves `text` (backslashes only) against a current folder that is only
// asked for when the text needs it, so absolute paths cost no getcwd.
template <typename CurrentFolderFn>
std::string Resolve(std::string text, CurrentFolderFn currentFolder) {
  for (char& c : text)
    if (c == '/') c = '\\';
  std::string root;
  size_t restStart = 0;
  if (IsUnc(text) || HasDrive(text)) {
    root = RootOf(text);
    restStart = root.size();
  } else {
    std::string cur = currentFolder();
    for (char& c : cur)
      if (c == '/') c = '\\';
    root = RootOf(cur);
    // Without an absolute current folder a relative path has no meaning.
    if (root.empty()) return {};
    if (text[0] != '\\') text = cur + "\\" + text;
    else text = root + text;
    restStart = root.size();
  }

  std::vector<std::string_view> segments;
  const std::string_view rest = std::string_view(text).substr(restStart);
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('\\', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view seg = rest.substr(pos, end - pos);
    if (seg == "..") {
      // ".." at the root stays at the root, as on Windows.
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    pos = end + 1;
  }

  const bool trailing = text.back() == '\\';
  std::string out = root;
  if (segments.empty()) {
    if (!IsUnc(root) || (trailing && root.back() != '\\')) out += '\\';
    return out;
  }
  for (std::string_view seg : segments) {
    out += '\\';
    out += seg;
  }
  if (trailing) out += '\\';
  return out;
}

// The parsed drive map of the current TAVELIN_DRIVES text, with the host
// folder of each entry in resolved form (symbolic links followed), empty
// where that is the folder as written. A folder that does not exist yet is
// resolved again on the next use.
struct MapState {
  std::string text;
  bool parsed = false;
  std::vector<DriveMapEntry> map;
  std::vector<std::string> canonical;
  std::vector<bool> resolved;
};

MapState& State() {
  static MapState state;
  return state;
}

/// The resolved host folder of entry `index` of the current map, or the
/// empty text when it equals the folder as written or cannot be resolved.
const std::string& CanonicalHostPath(size_t index) {
  MapState& state = State();
  if (!state.resolved[index]) {
    const std::string& written = state.map[index].hostPath;
    std::unique_ptr<char, decltype(&std::free)> real(realpath(written.c_str(), nullptr),
                                                     &std::free);
    if (real) {
      state.canonical[index] = written == real.get() ? std::string() : std::string(real.get());
      state.resolved[index] = true;
    }
  }
  return state.canonical[index];
}

std::string HostCurrentFolder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

}  // namespace

std::vector<DriveMapEntry> ParseDriveMap(std::string_view text) {
  std::vector<DriveMapEntry> map;
  while (!text.empty()) {
    const size_t sep = text.find(';');
    const std::string_view entry = Trim(text.substr(0, sep));
    text = sep == std::string_view::npos ? std::string_view() : text.substr(sep + 1);

    if (entry.size() < 4 || !IsLetter(entry[0]) || entry[1] != ':' || entry[2] != '=') continue;
    const std::string_view host = Trim(entry.substr(3));
    // A folder with "\" in a name could never be given back in Windows form.
    if (host.empty() || host[0] != '/' || host.find_first_of(std::string_view("\0\\", 2)) !=
                                               std::string_view::npos)
      continue;

    const char letter = UpperLetter(entry[0]);
    DriveMapEntry item{letter, NormaliseHostPath(host)};
    // A letter given twice takes its last assignment.
    bool replaced = false;
    for (DriveMapEntry& existing : map)
      if (existing.letter == letter) {
        existing = item;
        replaced = true;
      }
    if (!replaced) map.push_back(std::move(item));
  }
  if (map.empty()) map.push_back({'Z', "/"});
  return map;
}

const std::vector<DriveMapEntry>& CurrentDriveMap() {
  // The variable is read on every call so that tests may change it; the
  // parse is cached because every file-system call passes through here.
  MapState& state = State();
  const char* env = std::getenv("TAVELIN_DRIVES");
  const std::string_view text = env ? env : "";
  if (!state.parsed || text != state.text) {
    state.text = text;
    state.map = ParseDriveMap(text);
    state.canonical.assign(state.map.size(), std::string());
    state.resolved.assign(state.map.size(), false);
    state.parsed = true;
  }
  return state.map;
}

std::optional<std::string> ToHostPath(std::string_view windowsPath) {
  // A NUL would silently cut the path short at the system call.
  if (windowsPath.empty() || windowsPath.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string full = GetFullPath(windowsPath);
  if (!HasDrive(full)) return std::nullopt;  // empty, or a UNC path

  const char letter = UpperLetter(full[0]);
  for (const DriveMapEntry& entry : CurrentDriveMap()) {
    if (entry.letter != letter) continue;
    std::string rest = full.substr(2);  // starts with "\"
    for (char& c : rest)
      if (c == '\\') c = '/';
    if (entry.hostPath == "/") return rest;
    return entry.hostPath + rest;
  }
  return std::nullopt;
}

std::string ToWindowsPath(std::string_view hostPath) {
  if (hostPath.empty() || hostPath[0] != '/' || hostPath.find('\0') != std::string_view::npos)
    return {};
  // A "\" in a host name would turn into a separator: "a\b" would name the
  // folder b in a, and "x\.." would climb out of x.
  if (hostPath.find('\\') != std::string_view::npos) return {};
  std::string path;
  path.reserve(hostPath.size());
  for (char c : hostPath)
    if (c != '/' || path.empty() || path.back() != '/') path += c;

  // Each letter's folder is matched as written in the map and with its
  // symbolic links resolved: the current folder and the running executable
  // come from the system in the resolved form.
  const std::vector<DriveMapEntry>& map = CurrentDriveMap();
  const DriveMapEntry* best = nullptr;
  const std::string* bestPrefix = nullptr;
  for (size_t i = 0; i < map.size(); ++i) {
    for (const std::string* prefix : {&map[i].hostPath, &CanonicalHostPath(i)}) {
      if (prefix->empty()) continue;
      const bool matches =
          *prefix == "/" || (path.compare(0, prefix->size(), *prefix) == 0 &&
                             (path.size() == prefix->size() || path[prefix->size()] == '/'));
      if (matches && (!best || prefix->size() > bestPrefix->size())) {
        best = &map[i];
        bestPrefix = prefix;
      }
    }
  }
  if (!best) return {};

  std::string out{best->letter, ':'};
  const size_t skip = *bestPrefix == "/" ? 0 : bestPrefix->size();
  if (skip >= path.size()) return out + "\\";
  for (size_t i = skip; i < path.size(); ++i) out += path[i] == '/' ? '\\' : path[i];
  return out;
}

std::string GetCurrentFolder() {
  const std::string host = HostCurrentFolder();
  if (host.empty()) return {};
  std::string folder = ToWindowsPath(host);
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

bool SetCurrentFolder(std::string_view windowsPath) {
  const std::optional<std::string> host = ToHostPath(windowsPath);
  return host && chdir(host->c_str()) == 0;
}

std::string ResolveFullPath(std::string_view text, std::string_view currentFolder) {
  if (text.empty()) return {};
  return Resolve(std::string(text), [&] { return std::string(currentFolder); });
}

std::string GetFullPath(std::string_view text) {
  if (text.empty()) return {};
  return Resolve(std::string(text), [] { return GetCurrentFolder(); });
}

}  // namespace platform
