#include "app/mNotes.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "app/mConstants.h"
#include "platform/pathmap.h"
#include "platform/self.h"

bool NoteOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> written;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!written.insert(text).second) return false;
  const std::string line = std::string(kProductTitle) + ": " + text + "\n";
  std::fputs(line.c_str(), stderr);
  return true;
}

void NoteStartProblems() {
  // The launcher goes on with the good entries of the drive map.
  for (const platform::DriveMapProblem& problem : platform::DriveMapProblems())
    NoteOnce(problem.Text() + "; the " + problem.Kind() + " is ignored");

  // Without a Windows form of its own path the launcher looks at no place
  // of its installation, and the program counts as not available.
  const std::string self = platform::ExecutableHostPath();
  if (self.empty() || !platform::ExecutablePath().empty()) return;
  const std::string why = self.find('\\') != std::string::npos
                              ? "has a \"\\\" in a name, so it has no Windows form"
                              : "lies on no drive of the drive map";
  NoteOnce("no program and no settings file can be found: the launcher '" + self + "' " + why);
}
