// Special folders and path placeholders.
#pragma once

#include <cstdint>
#include <string>

/// One row of the folder placeholder table.
struct TFolderRec {
  std::string placeholder;  // "%appdata%"; empty in the last row
  std::string caption;      // German name, accepted between percent signs
  int32_t folderCode = -1;  // code for GetSpecialFolder
  std::string reserved1;
  std::string reserved2;
  uint32_t reserved3 = 0;
};

/// The system's temporary folder with trailing backslash; empty on failure.
std::string GetTempFolder();

/// The Windows folder without trailing backslash; empty on failure.
std::string GetWindowsFolder();

/// The folder of a folder code (shell CSIDL_ values and the system's own
/// negative codes); the empty text when the code names no folder. Raises
/// the registry reader's error for a non-string registry value.
std::string GetSpecialFolder(int32_t code);

/// The placeholder-table row that `text` names by placeholder or caption
/// (case ignored); the last row ("Unbekannt", code -1) when none.
TFolderRec FindFolderRec(const std::string& text);

/// `pathText` with text and folder placeholders expanded and relative paths
/// resolved against `baseFolder` (empty: the launcher's folder), with a
/// trailing backslash; the empty text when it cannot be expanded. May change
/// the process's current folder.
std::string ExpandPlaceholders(const std::string& pathText, const std::string& baseFolder);

/// Sets the main folder (the expansion of "%program%"); called once at
/// start-up before any form exists.
void InitMainFolder();
