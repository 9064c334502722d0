#include "testing/Installation.h"

#include <algorithm>
#include <filesystem>

#include "platform/self.h"
#include "testing/ProgramFixture.h"

namespace testing_support {

namespace {

std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string DriveMap(const TempDir& root) { return "C:=" + root.host() + ";Z:=/"; }

}  // namespace

// root_ is declared before drives_, so the folder exists when DriveMap reads its path.
Installation::Installation(const std::vector<std::string>& args, const std::string& launcherName)
    : drives_("TAVELIN_DRIVES", DriveMap(root_).c_str()),
      oldCwd_(std::filesystem::current_path().string()) {
  root_.MakeDir("Schule");
  platform::SetSelfForTesting("C:\\Schule\\" + launcherName, args);
}

Installation::~Installation() {
  platform::SetSelfForTesting("", {});
  std::error_code ec;
  // The error_code overload reports a failure without throwing, which matters in a destructor.
  std::filesystem::current_path(oldCwd_, ec);
}

std::string Installation::Host(const std::string& relative) const {
  return root_.host("Schule/" + Slashes(relative));
}

std::string Installation::AddProgram(const std::string& relative, const std::string& fileVersion,
                                     const std::string& internalName) {
  const std::string host = Host(relative);
  // Creates missing parents, so a nested relative path works without a prior AddFolder.
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  WriteProgramFixture(host, fileVersion, internalName);
  return Win(relative);
}

std::string Installation::AddFile(const std::string& relative, const std::string& content) {
  root_.Write("Schule/" + Slashes(relative), content);
  return Win(relative);
}

std::string Installation::AddFolder(const std::string& relative) {
  root_.MakeDir("Schule/" + Slashes(relative));
  std::string win = Win(relative);
  // An empty relative path gives "C:\Schule\", so win is never empty here and no second backslash
  // is added.
  if (win.back() != '\\') win += '\\';
  return win;
}

}  // namespace testing_support
