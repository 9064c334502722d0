// The local cache: whether it is used, where the cache folder lies, and the
// lock and information files that record its updates. Plain functions; the
// command line and the settings file are read afresh on every call, unless
// a ReadMemo keeps the reads of a start (support/uReadMemo.h).
#pragma once

#include <string>

// Cache modes: 1 or more means the cache is used.
inline constexpr int kCacheModeSwitchOn = 2;       // "/cache" on the command line
inline constexpr int kCacheModeSettingOn = 1;      // enabled in the settings file
inline constexpr int kCacheModeSettingOff = 0;     // not enabled in the settings file
inline constexpr int kCacheModeSwitchOff = -2;     // "/nocache" on the command line
inline constexpr int kCacheModeOnDriveC = -3;      // the launcher lies on drive C
inline constexpr int kCacheModeNoServer = -4;      // no central server installation

// Names of the cache folder and its files.
inline constexpr const char* kCacheFolderSuffix = " Cache";
inline constexpr const char* kCacheMakerFolder = "Harvelt";
inline constexpr const char* kProtocolFileName = "Cache_Protokoll.txt";

/// `folder` with a trailing backslash where missing, then the protocol file
/// name.
std::string GetProtocolFilePath(const std::string& folder);

/// The cache mode from the command line, the launcher's drive and the
/// settings file (one of the kCacheMode* values).
int GetCacheMode();

/// The cache folder with trailing backslash; with `create` true it is
/// created when missing (mode 0700). The empty text when no usable base
/// folder exists, and when the folder there is a symbolic link, not a
/// folder, belongs to another user or is writable by group or others, or
/// lies in a folder that others may write to without the sticky bit (said
/// once on standard error).
/// The maker folder below the local application data folder is created
/// even when `create` is false.
std::string GetCacheFolder(bool create);

/// The German description of a cache mode for the diagnostics.
std::string GetCacheModeText(int cacheMode);

/// The lock file in `folder` (a trailing backslash added where missing); the
/// bare file name when `folder` is empty.
std::string GetLockFilePath(const std::string& folder);

/// Writes the lock file into the cache folder unless one exists. Returns
/// true when this call created it; false when one was there already or it
/// could not be written.
bool WriteLockFile(const std::string& cacheFolder, const std::string& operation);

/// The information file in `folder`, as GetLockFilePath.
std::string GetInfoFilePath(const std::string& folder);

/// Replaces the information file of the cache folder with the record of one
/// update run. Write errors are ignored.
void WriteInfoFile(const std::string& cacheFolder, const std::string& startTime,
                   const std::string& operation, const std::string& fileSummary,
                   bool failed);

/// Deletes the lock file of the cache folder. Returns true when there was
/// none or it was deleted; false when it could not be deleted.
bool DeleteLockFile(const std::string& cacheFolder);
