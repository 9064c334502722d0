// The program that the start sequence started last, kept for the diagnostics.
#pragma once

#include <string>

/// The executable the start sequence hands to the shell (also when the start
/// is then interrupted); empty until the start sequence gets that far.
extern std::string StartedProgramPath;

/// The parameter text passed with StartedProgramPath; empty until then.
extern std::string StartedProgramParameters;
