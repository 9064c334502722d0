#include "platform/pathmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasDrive(std::string_view s) { return s.size() >= 2 && IsLetter(s[0]) && s[1] == ':'; }

bool IsUnc(std::string_view s) { return s.size() >= 2 && s[0] == '\\' && s[1] == '\\'; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Blanks, tabs and the CR of a line written on Windows go at both ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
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

// The parsed drive map of the current TAVELIN_DRIVES text or of the drive
// map file, with the host folder of each entry in resolved form (symbolic
// links followed), empty where that is the folder as written. A folder that
// does not exist yet is resolved again on the next use.
struct MapState {
  std::string text;
  bool fromFile = false;
  std::string filePath = kDriveMapFile;
  std::vector<DriveMapProblem> problems;  // of the variable or the file in effect
  bool parsed = false;
  std::vector<DriveMapEntry> map;
  std::vector<std::string> canonical;
  std::vector<bool> resolved;
};

MapState& State() {
  static MapState state;
  return state;
}

// The map's state is shared by every thread that translates paths (the
// synchroniser copies on worker threads); each use of it holds this.
std::recursive_mutex& StateMutex() {
  static std::recursive_mutex mutex;
  return mutex;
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

// One trimmed entry "LETTER:=HOSTPATH"; nullopt, with the reason, when it
// is none.
std::optional<DriveMapEntry> ParseEntry(std::string_view entry, const char** reason) {
  if (entry.size() < 3 || !IsLetter(entry[0]) || entry[1] != ':' || entry[2] != '=') {
    *reason = "not an entry LETTER:=HOSTPATH";
    return std::nullopt;
  }
  const std::string_view host = Trim(entry.substr(3));
  if (host.empty() || host[0] != '/' || host.find('\0') != std::string_view::npos) {
    *reason = "the folder after \"=\" is no absolute path";
    return std::nullopt;
  }
  // A folder with "\" in a name could never be given back in Windows form.
  if (host.find('\\') != std::string_view::npos) {
    *reason = "the folder has a \"\\\" in a name, so it has no Windows form";
    return std::nullopt;
  }
  // "Z:=/ # root" would otherwise map the folder "/ # root". A comment takes
  // a line of its own; a "#" that follows no blank is part of a name.
  if (host.find(" #") != std::string_view::npos || host.find("\t#") != std::string_view::npos) {
    *reason = "a comment after the entry; comments take a line of their own";
    return std::nullopt;
  }
  return DriveMapEntry{UpperLetter(entry[0]), NormaliseHostPath(host)};
}

// Collects the entries of a drive map in the order given. A letter given
// twice keeps its first folder and the later entry is reported: which one
// an administrator meant cannot be told.
class MapBuilder {
 public:
  explicit MapBuilder(std::string source) : source_(std::move(source)) {}

  // Takes entry (or line) `number`, or reports it with `reason` when that
  // is given or the entry is not good.
  void Add(std::string_view entry, int number, const char* reason = nullptr) {
    std::optional<DriveMapEntry> item;
    if (!reason) item = ParseEntry(entry, &reason);
    std::string why = reason ? reason : "";
    if (item) {
      int& first = firstNumber_[item->letter - 'A'];
      if (first == 0) {
        first = number;
        content_.entries.push_back(std::move(*item));
        return;
      }
      why = std::string("drive ") + item->letter + ": is given in " +
            (FromVariable() ? "entry " : "line ") + std::to_string(first) + " already";
    }
    content_.problems.push_back(
        {source_, number, FromVariable() ? std::string(entry) : std::string(), why});
  }

  DriveMapContent Take() { return std::move(content_); }

 private:
  bool FromVariable() const { return source_ == kDriveMapVariable; }

  std::string source_;
  DriveMapContent content_;
  int firstNumber_[26] = {};
};

constexpr size_t kMaxDriveMapFileSize = 64 * 1024;

// The whole of a drive map file; nullopt when it does not exist, an empty
// text and the reason when it cannot be read. The file is opened without
// blocking, so that a named pipe or a device in its place cannot stop the
// program before the check that it is a regular file.
std::optional<std::string> ReadSmallFile(const std::string& hostPath, std::string& reason) {
  const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    reason = std::strerror(errno);
    return std::string();
  }
  std::string text;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "not a regular file";
  } else if (static_cast<size_t>(st.st_size) > kMaxDriveMapFileSize) {
    reason = "larger than 64 KiB";
  } else {
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) reason = std::strerror(errno);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > kMaxDriveMapFileSize) {
        reason = "larger than 64 KiB";
        break;
      }
    }
  }
  close(fd);
  if (!reason.empty()) text.clear();
  return text;
}

std::string HostCurrentFolder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

}  // namespace

std::string DriveMapProblem::Text() const {
  if (FromVariable())
    return source + " entry " + std::to_string(number) + " \"" + entry + "\": " + reason;
  return number > 0 ? source + ":" + std::to_string(number) + ": " + reason
                    : source + ": " + reason;
}

const char* DriveMapProblem::Kind() const {
  if (FromVariable()) return "entry";
  return number > 0 ? "line" : "file";
}

DriveMapContent ParseDriveMap(std::string_view text) {
  MapBuilder map(kDriveMapVariable);
  for (int number = 1; !text.empty(); ++number) {
    const size_t sep = text.find(';');
    const std::string_view entry = Trim(text.substr(0, sep));
    text = sep == std::string_view::npos ? std::string_view() : text.substr(sep + 1);
    // Empty entries (";;", a ";" at the end) hold nothing to leave out; they
    // still count, so that the numbers match the entries as written.
    if (!entry.empty()) map.Add(entry, number);
  }
  return map.Take();
}

std::optional<DriveMapContent> ReadDriveMapFile(const std::string& hostPath) {
  std::string unreadable;
  const std::optional<std::string> text = ReadSmallFile(hostPath, unreadable);
  if (!text) return std::nullopt;
  MapBuilder map(hostPath);
  if (!unreadable.empty()) {
    DriveMapContent content;
    content.problems.push_back({hostPath, 0, "", "cannot be read: " + unreadable});
    return content;
  }
  std::string_view rest = *text;
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    // A ";" would read as two entries in the variable; here it would become
    // part of a folder name, which is never what was meant.
    if (line.find(';') != std::string_view::npos)
      map.Add(line, number, "one entry a line: \";\" separates entries only in TAVELIN_DRIVES");
    else
      map.Add(line, number);
  }
  return map.Take();
}

const std::vector<DriveMapEntry>& CurrentDriveMap() {
  const std::lock_guard<std::recursive_mutex> lock(StateMutex());
  // The variable is read on every call so that tests may change it; the
  // parse is cached because every file-system call passes through here.
  // The file is read when the map changes over to it.
  MapState& state = State();
  const char* env = std::getenv(kDriveMapVariable);
  const std::string_view text = env ? env : "";
  const bool fromFile = text.empty();
  if (!state.parsed || fromFile != state.fromFile || text != state.text) {
    state.text = text;
    state.fromFile = fromFile;
    std::optional<DriveMapContent> content =
        fromFile ? ReadDriveMapFile(state.filePath) : ParseDriveMap(text);
    if (!content) content.emplace();
    state.map = std::move(content->entries);
    state.problems = std::move(content->problems);
    if (state.map.empty()) state.map.push_back({'Z', "/"});
    state.canonical.assign(state.map.size(), std::string());
    state.resolved.assign(state.map.size(), false);
    state.parsed = true;
  }
  return state.map;
}

std::vector<DriveMapProblem> DriveMapProblems() {
  const std::lock_guard<std::recursive_mutex> lock(StateMutex());
  CurrentDriveMap();
  return State().problems;
}

std::string SetDriveMapFileForTesting(const std::string& hostPath) {
  const std::lock_guard<std::recursive_mutex> lock(StateMutex());
  MapState& state = State();
  std::string previous = std::move(state.filePath);
  state.filePath = hostPath;
  state.parsed = false;
  return previous;
}

std::optional<std::string> ToHostPath(std::string_view windowsPath) {
  // A NUL would silently cut the path short at the system call.
  if (windowsPath.empty() || windowsPath.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string full = GetFullPath(windowsPath);
  if (!HasDrive(full)) return std::nullopt;  // empty, or a UNC path

  const char letter = UpperLetter(full[0]);
  const std::lock_guard<std::recursive_mutex> lock(StateMutex());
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
  const std::lock_guard<std::recursive_mutex> lock(StateMutex());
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
