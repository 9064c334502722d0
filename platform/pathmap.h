// The Windows path model: the system's own code sees only Windows paths
// (drive letters, backslashes, \\server\share); this module translates them to
// host paths and back through a drive map, the way Wine maps drives.
//
// The map comes from the environment variable TAVELIN_DRIVES when it is set
// and not empty: entries "LETTER:=HOSTPATH" separated by ";", e.g.
// "C:=/home/anna/c;Z:=/". Otherwise it comes from the machine-wide file
// /etc/tavelin/drives, one entry a line. Without either it is "Z:=/". An
// entry that cannot be used is left out and reported, never guessed at.
// The variable is read on every call (tests change it), parsed only when it
// changed; the file is read once, when the variable is first found unset.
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

/// The machine-wide drive map file.
inline constexpr const char kDriveMapFile[] = "/etc/tavelin/drives";

/// The environment variable that replaces the drive map file.
inline constexpr const char kDriveMapVariable[] = "TAVELIN_DRIVES";

/// An entry of a drive map that is left out, or a drive map file as a
/// whole that cannot be read.
struct DriveMapProblem {
  std::string source;  // kDriveMapVariable, or the host path of the file
  int number = 0;      // the entry's place in the variable or the line in
                       // the file, from 1; 0 when the file cannot be read
  std::string entry;   // the entry as written (the variable's only)
  std::string reason;  // what is wrong, in a few words

  bool FromVariable() const { return source == kDriveMapVariable; }

  /// "TAVELIN_DRIVES entry N "ENTRY": REASON" for the variable; "FILE:LINE:
  /// REASON", or "FILE: REASON" for the file as a whole.
  std::string Text() const;

  /// What is left out: "entry", "line" or "file".
  const char* Kind() const;
};

/// What a drive map holds.
struct DriveMapContent {
  std::vector<DriveMapEntry> entries;     // in the order given; may be empty
  std::vector<DriveMapProblem> problems;  // the entries left out, in order
};

/// Parses the value of TAVELIN_DRIVES: entries "LETTER:=HOSTPATH" separated
/// by ";", blanks around each allowed, empty entries skipped. An entry that
/// is none, whose folder is no absolute path, holds a "\" in a name or a
/// comment (a "#" after a blank), or whose letter an earlier entry gives, is
/// left out and reported as a problem. Yields no entries for an empty text
/// or one without a valid entry.
DriveMapContent ParseDriveMap(std::string_view text);

/// Reads a drive map file: one "LETTER:=HOSTPATH" a line; blank lines and
/// lines whose first non-blank character is "#" are skipped. Lines are
/// checked as ParseDriveMap checks entries; a line holding a ";" (which
/// separates entries only in the variable) is left out too. Returns nullopt
/// when the file does not exist; a file that exists but cannot be read (not
/// a regular file, no permission, over 64 KiB) gives no entries and one
/// problem with number 0. Never blocks on a named pipe or a device.
std::optional<DriveMapContent> ReadDriveMapFile(const std::string& hostPath);

/// The drive map in effect: from TAVELIN_DRIVES when it is set and not
/// empty, else the valid entries of the drive map file; { Z: = / } when
/// that gives no entry.
const std::vector<DriveMapEntry>& CurrentDriveMap();

/// The problems of the source of the map in effect (the variable or the
/// file); empty when the file is missing or every entry is good.
std::vector<DriveMapProblem> DriveMapProblems();

/// Makes the map read `hostPath` instead of /etc/tavelin/drives from now on
/// (tests); the file is read afresh at the next use. Returns the path that
/// was in effect.
std::string SetDriveMapFileForTesting(const std::string& hostPath);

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
