// The two diagnostic reports, "Infos" and "Fehlersuche", as lines of text.
// Built from fresh queries of the installation, the command line and the
// settings file; the diagnostics dialog only shows them.
#pragma once

#include <string>
#include <vector>

/// One report line: label + ":  " + value; the value alone when the label is
/// empty (both empty: an empty line).
std::string ReportLine(const std::string& label, const std::string& value);

/// "true" or "false".
std::string BoolText(bool condition);

/// A number in general format with at most 15 significant digits and the
/// locale's decimal separator ("10,001"; "0" for zero).
std::string NumberText(double number);

/// The Infos report: the launcher, the program being started, the local
/// cache and every program slot, ending in two empty lines. With the cache
/// on, asking for the cache folder creates it when it is missing.
std::vector<std::string> InfosReportLines();

/// The Fehlersuche report: whether the basic folders and files exist and
/// what the settings files give for the program's version.
std::vector<std::string> TroubleshootingReportLines();
