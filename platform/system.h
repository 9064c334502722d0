// Special folders and the identity of the user and the computer.
#pragma once

#include <string>

namespace platform {

/// The folder of a Windows shell folder code (CSIDL_ value) in Windows form
/// without trailing backslash: the user's folders from the XDG base and
/// user directories, the machine-wide ones (common application data, common
/// start menu, fonts) fixed folders of the machine. The empty text for a
/// code without Linux counterpart or a folder without Windows form.
std::string SpecialFolderPath(int csidl);

/// Puts the machine-wide folders below the host folder `hostRoot` instead
/// of the machine's root; "" or "/" restores the root. For tests only.
void SetMachineRootForTesting(const std::string& hostRoot);

/// Whether the error output goes to a terminal (and not to a file, a pipe
/// or a log).
bool ErrorOutputIsTerminal();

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
