// Opening the display. Without one, Qt aborts the program after several
// lines about its platform plugins; the launcher and the demo program end
// instead with one line that says so.
#pragma once

#include <QApplication>
#include <memory>

/// Creates the application object. When no display can be opened, prints
/// "PROGRAM: no display can be opened (...)" with the display asked for on
/// the error output and ends the process with exit code 1, leaving out
/// what Qt said while it tried. Messages of a creation that succeeds are
/// passed on as usual. Never returns nullptr.
std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv, const char* program);
