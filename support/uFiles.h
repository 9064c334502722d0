// File operations through the shell, shell start and log lines.
#pragma once

#include <cstdint>
#include <string>

/// True only when `path` exists and is a folder.
bool FolderExists(const std::string& path);

/// True when `path` exists and is not a folder.
bool FileExists(const std::string& path);

/// Creates a folder with every missing parent; true when it exists
/// afterwards. Raises EInOutError "Verzeichnis kann nicht erstellt werden"
/// for an empty path.
bool CreateFolder(const std::string& path);

/// Size (low 32 bits, signed) of the first entry matching a path or
/// pattern; 0 when nothing matches.
int32_t FindFileSize(const std::string& path);

/// A shell file operation (kFo* code, kFof* flags, source, target); true
/// when the shell reports success. When the shell call itself raises an
/// Exception, it is raised again with a German description in front.
bool FileOperation(unsigned operation, unsigned flags, const std::string& source,
                   const std::string& target);

/// Opens a document or starts a program through the shell; true when the
/// shell reported success.
bool ShellOpen(const std::string& file, const std::string& parameters);

/// Shows a folder in the file manager; false, doing nothing, when the folder
/// does not exist.
bool OpenInExplorer(const std::string& folder);

/// Appends `line` and CR LF to a text file (empty name: the launcher's path
/// with ".log"), creating it when missing. Errors are swallowed.
void AppendLogLine(const std::string& fileName, const std::string& line);

/// `path` with its extension (after the last "." of the last part) replaced
/// by `extension` (".ini"); appended when it has none.
std::string ChangeFileExt(const std::string& path, const std::string& extension);

/// The folder part of `path` up to and including its last backslash (or
/// colon); the empty text when it has none.
std::string ExtractFilePath(const std::string& path);

/// The part of `path` after its last backslash (or colon).
std::string ExtractFileName(const std::string& path);
