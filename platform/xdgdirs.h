// The XDG base directories and user directories of the current user, as host
// paths. The special folders and the download folder of the registry are
// made from them.
#pragma once

#include <string>

namespace platform {

/// The user's home folder ($HOME, else the password database); empty when
/// unknown. No trailing "/".
std::string HomeFolder();

/// An XDG base directory variable such as "XDG_CONFIG_HOME": its value when
/// it is an absolute path, else `fallbackBelowHome` below the home folder
/// (".config"). Empty when neither gives a folder. No trailing "/".
std::string XdgBaseDir(const char* variable, const char* fallbackBelowHome);

/// A user directory of user-dirs.dirs ("DESKTOP", "DOCUMENTS", "DOWNLOAD",
/// "PICTURES", "TEMPLATES" ...), read from $XDG_CONFIG_HOME/user-dirs.dirs;
/// when the file or the entry is missing, `fallbackBelowHome` below the home
/// folder ("Desktop"). Empty when the home folder is unknown. No trailing "/".
std::string XdgUserDir(const std::string& name, const char* fallbackBelowHome);

}  // namespace platform
