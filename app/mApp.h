// The launcher's bearings in the installation: its folder and command line,
// the program slots, program versions, version files, the start image and
// the settings file. Every call reads the file system, the command line and
// the settings file afresh, unless a ReadMemo keeps the reads of a start
// (support/uReadMemo.h).
#pragma once

#include <string>

// Program slots.
inline constexpr int kSlotSimple = 0;        // beside the launcher
inline constexpr int kSlotVersionA = 1;
inline constexpr int kSlotVersionB = 2;
inline constexpr int kSlotVersionC = 3;
inline constexpr int kSlotZelvat = 10;       // Anwendung\Zelvatversion
inline constexpr int kSlotZelvatOff = 11;    // its deactivated folder
inline constexpr int kSlotZelvatFolder = 12; // Zelvatversion
inline constexpr int kSlotZj = 20;           // Anwendung\Programmversion_ZJ
inline constexpr int kSlotZjOff = 21;        // its deactivated folder

/// The folder of the launcher's executable, ending in a backslash; the empty
/// text when the launcher's path has no Windows form. Callers then look at
/// no place of the installation: an empty folder would put every one of
/// them relative to the current folder.
std::string GetAppFolder();

/// The launcher's parameters joined by single blanks, without quotes; with
/// withoutSwitches the launcher switches (/cache, /nocache, /break,
/// /startlog, exact after trimming, any case) are left out.
std::string GetParameters(bool withoutSwitches);

/// Whether the launcher's parameters hold `parameter` (such as "/cache") as
/// a blank-separated word, letter case ignored.
bool HasSwitch(const std::string& parameter);

/// "Tavelin_ZJ.exe" for slots 20 and 21, else "Tavelin_Zelvat.exe".
std::string GetProgramExeName(int slot);

/// Whether the launcher is built for the Zelvat edition (always true).
bool IsZelvatEdition();

/// The slot's folder below the application folder, relative, with trailing
/// backslash ("" for slot 0); empty for an unknown slot.
std::string GetSlotFolderName(int slot);

/// Full path of the slot's executable when the slot is present; the empty
/// text otherwise. Slot 0 never yields the launcher itself or a copy of it.
std::string GetProgramPath(int slot);

/// The empty text when the program can be used; otherwise a German reason.
std::string GetProgramIgnoreReason(const std::string& exePath);

/// The program's version text year.minor.release ("" = the launcher's own);
/// the empty text when it has no version.
std::string GetProgramVersionText(const std::string& exePath);

/// The names a program's version file may have beside it, in the order
/// they are looked for.
inline constexpr const char* kVersionFileNames[] = {"tv_version.txt", "tv_zelvat_version.txt"};

/// Path of the program's version file ("tv_version.txt", else
/// "tv_zelvat_version.txt"); the empty text when it has none.
std::string GetVersionFilePath(const std::string& exePath);

/// Path of the start image in the pictures folder or the application
/// folder; the empty text when there is none.
std::string GetStartImagePath();

/// Asks for the folders of the version slots and of slots 10 and 20, which
/// every start looks at, at the same time, so that the start finds them in
/// the reads it keeps (support/uReadMemo.h); does nothing without them.
void LookAheadAtProgramSlots();

/// Full path of the program the launcher is to start; the empty text when
/// no slot holds one.
std::string GetCurrentProgramPath();

/// Full path of the settings file found by the search over six places; the
/// empty text when none exists.
std::string GetSettingsFilePath();

/// A value of the settings file; `defaultValue` when the section or key is
/// missing, the empty text when there is no settings file.
std::string ReadSetting(const std::string& sectionName, const std::string& keyName,
                        const std::string& defaultValue);
