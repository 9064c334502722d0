// Notes for the administrator on standard error. Where the launcher cannot
// use something it was given (a drive map entry, the settings file, the
// cache folder), it goes on as the user expects and says why here, one
// line per cause, as "Tavelin Zelvat: ...".
#pragma once

#include <string>

/// Writes "Tavelin Zelvat: " and `text` as one line on standard error,
/// unless the same text was written before in this process. Returns
/// whether it wrote the line.
bool NoteOnce(const std::string& text);

/// Notes what the launcher finds wrong before its window opens: each entry
/// of the drive map that is left out, and a launcher whose own path has no
/// Windows form (so that it finds no part of its installation).
void NoteStartProblems();
