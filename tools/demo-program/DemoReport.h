// What the demo program tells about itself: the command line it received,
// split into its arguments, the program file, its version and the folder it
// runs in. Built without widgets so that the window and the record file
// show the same text.
#pragma once

#include <string>
#include <vector>

namespace demo {

/// The facts the demo program reports; host paths as the system gives them.
struct DemoFacts {
  std::string programFile;      // the running executable
  std::string programFileWin;   // its Windows form through the drive map; may be empty
  std::string currentFolder;    // the process's current folder
  std::string version;          // "A.B.C.D" from the version resource; empty without one
  std::vector<std::string> arguments;  // argv[1..], as received
};

/// The facts of the running process: /proc/self/exe, the current folder, the
/// version resource of the executable and the arguments. Missing pieces stay
/// empty.
DemoFacts CollectFacts(int argc, char** argv);

/// The command line as one text: the arguments joined by blanks, each one
/// that holds a blank or is empty put in double quotes. Empty without
/// arguments.
std::string JoinedCommandLine(const std::vector<std::string>& arguments);

/// The report: one "label: value" line per fact and one line per argument
/// ("argument 1: ..."), each line ended by "\n". Never empty.
std::string FormatReport(const DemoFacts& facts);

}  // namespace demo
