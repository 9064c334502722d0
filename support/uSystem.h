// Version information of executables, registry values and system identity.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

/// The string value at `path` ("key\name"; split at the last backslash)
/// below `root`; the empty text when the key or value is missing. Raises
/// Exception "Ungültiger Datentyp für '<name>'" for a non-string value.
std::string ReadRegistryValue(const std::string& path, platform::RegRoot root);

/// The file version of an executable ("" = the launcher's own): "5.2" or,
/// in the long form, "5.2.1.300". The empty text when it has none.
std::string GetFileVersionText(const std::string& path, bool longForm);

/// A version text as a comparable number (major + minor/1000 +
/// release/1000000 in the long form); 0 for an empty or unconvertible text.
double VersionToNumber(const std::string& text, bool longForm);

/// The string `valueName` of the executable's version resource, looked up
/// through its first translation; the empty text when missing.
std::string GetVersionInfoValue(const std::string& path, const std::string& valueName);

/// Whether (flags mask AND file flags AND mask) equals mask; false without
/// fixed file information.
bool HasVersionFlag(const std::string& path, uint16_t mask);

/// The login name of the current user; empty when unknown or 250 characters
/// or longer.
std::string GetUserLoginName();

/// The computer's name; empty when unknown or 250 characters or longer.
std::string GetComputerNameText();
