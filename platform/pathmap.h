// The Windows path model: the system's own code sees only Windows paths
// (drive letters, backslashes, \\server\share); this module translates them to
// host paths and back through a drive map, the way Wine maps drives.
//
// The map is "Z:=/" unless the environment variable TAVELIN_DRIVES holds
// entries "LETTER:=HOSTPATH" separated by ";", e.g. "C:=/home/anna/c;Z:=/".
// The variable is read on every call (tests change it), parsed only when it
// changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DriveMapEntry {
  char letter;           // upper case, 'A' to 'Z'
  std::string hostPath;  // absolute, without trailing "/" (except "/")
};

/// Parses a drive map text. Malformed entries (also a host folder with a
/// backslash in a name) are skipped; an empty text or one without a valid
/// entry yields the default map { Z: = / }.
std::vector<DriveMapEntry> ParseDriveMap(std::string_view text);

/// The drive map in effect (from TAVELIN_DRIVES or the default).
const std::vector<DriveMapEntry>& CurrentDriveMap();

/// Host path for a Windows path. Relative paths are first resolved against
/// the current folder. "/" counts as a separator like "\". Returns nullopt
/// when the path's drive letter is not mapped or it is a UNC path
/// (\\server\share), which no letter maps.
std::optional<std::string> ToHostPath(std::string_view windowsPath);

/// Windows form of an absolute host path: the letter of the longest matching
/// host prefix, then the rest with backslashes ("C:\" for the mapped root
/// itself). Returns the empty text when no map entry covers the path or a
/// name in it holds a backslash (which the Windows form would read as a
/// separator).
std::string ToWindowsPath(std::string_view hostPath);

/// The process's current folder in Windows form, without trailing backslash
/// except for a drive root ("C:\"). Empty when the host folder is not mapped.
std::string GetCurrentFolder();

/// Makes a Windows folder the process's current folder. Returns false, and
/// changes nothing, when the folder does not exist or does not map.
bool SetCurrentFolder(std::string_view windowsPath);

/// Resolves a Windows path text against a current folder (Windows form):
/// "." and ".." segments are resolved, a leading "\" means the root of the
/// current folder's drive, "X:" without backslash followed by a relative
/// rest is taken relative to the root of X:. Absolute paths ("C:\...",
/// "\\server\share\...") are normalised the same way but keep their root. A
/// trailing backslash is kept. Pure string operation; returns the empty text
/// for an empty input.
std::string ResolveFullPath(std::string_view text, std::string_view currentFolder);

/// ResolveFullPath against the process's current folder.
std::string GetFullPath(std::string_view text);

}  // namespace platform
