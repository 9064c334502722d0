// Special folders and the identity of the user and the computer.
#pragma once

#include <string>

namespace platform {

/// The folder of a Windows shell folder code (CSIDL_ value) from the XDG
/// base and user directories, in Windows form without trailing backslash;
/// the empty text for a code without Linux counterpart.
std::string SpecialFolderPath(int csidl);

/// The login name of the current user; empty when unknown.
std::string LoginName();

/// The computer's host name; empty when unknown.
std::string ComputerName();

/// The temporary folder ($TMPDIR or /tmp) in Windows form with trailing
/// backslash; empty when it does not map.
std::string TempFolder();

/// The stand-in for the Windows folder, in Windows form without trailing
/// backslash.
std::string WindowsFolder();

}  // namespace platform
