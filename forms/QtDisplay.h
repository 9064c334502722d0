// Opening the display. Without one, Qt aborts the program after several
// lines about its platform plugins; the launcher and the demo program end
// instead with one line that says so and why.
#pragma once

#include <QApplication>
#include <memory>
#include <string>

/// Creates the application object. When no display can be opened, prints
/// one line "PROGRAM: no display can be opened (...)" on the error output,
/// naming the platform and the display tried and Qt's warnings about it,
/// and ends the process with exit code 1. Messages of a creation that
/// succeeds are passed on as usual. Never returns nullptr.
std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv, const char* program);

/// Keeps Qt from looking for plugins in the folder of `program` (the
/// running program's host path; a link is followed to its file), where Qt
/// looks by default while the application object is made. Call it before
/// that, and before any other thread runs: it sets QT_PLUGIN_PATH for a
/// moment and restores it. Does nothing when the folder cannot be resolved;
/// where Qt computes its folders otherwise, the program's folder stays
/// among them and nothing else changes.
void KeepPluginSearchOutOfFolderOf(const std::string& program);
