#include "platform/xdgdirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace platform {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string JoinBelow(const std::string& folder, const std::string& name) {
  if (folder.empty()) return {};
  if (name.empty()) return folder;
  return WithoutTrailingSlashes(folder == "/" ? "/" + name : folder + "/" + name);
}

// The value of one user-dirs.dirs line "XDG_<name>_DIR=\"...\"", as a host
// path, or nullopt when the line is about something else or malformed. The
// file is written in shell syntax, but only two forms are valid: "$HOME/..."
// and an absolute path; backslashes escape the following character.
std::optional<std::string> ParseUserDirLine(const std::string& line, const std::string& name) {
  size_t pos = line.find_first_not_of(" \t");
  if (pos == std::string::npos || line[pos] == '#') return std::nullopt;
  const std::string prefix = "XDG_" + name + "_DIR=\"";
  if (line.compare(pos, prefix.size(), prefix) != 0) return std::nullopt;
  pos += prefix.size();

  std::string value;
  bool closed = false;
  for (; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      closed = true;
      break;
    }
    if (c == '\\' && pos + 1 < line.size()) c = line[++pos];
    value += c;
  }
  if (!closed) return std::nullopt;

  if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
    const std::string home = HomeFolder();
    if (home.empty()) return std::nullopt;
    return WithoutTrailingSlashes(home + value.substr(5));
  }
  if (!value.empty() && value[0] == '/') return WithoutTrailingSlashes(value);
  return std::nullopt;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return WithoutTrailingSlashes(home);
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return WithoutTrailingSlashes(pw->pw_dir);
  return {};
}

std::string XdgBaseDir(const char* variable, const char* fallbackBelowHome) {
  // Relative values are invalid for these variables and are ignored.
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return WithoutTrailingSlashes(value);
  return JoinBelow(HomeFolder(), fallbackBelowHome);
}

std::string XdgUserDir(const std::string& name, const char* fallbackBelowHome) {
  const std::string config = XdgBaseDir("XDG_CONFIG_HOME", ".config");
  std::optional<std::string> found;
  if (!config.empty()) {
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    // Like the shell that the file is written for, the last assignment wins.
    while (std::getline(in, line))
      if (auto value = ParseUserDirLine(line, name)) found = std::move(value);
  }
  if (found) return *found;
  return JoinBelow(HomeFolder(), fallbackBelowHome);
}

}  // namespace platform
