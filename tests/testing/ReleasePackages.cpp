/*
 * Runs the packaging script, then searches its output folder for the two .deb files and reports
 * their paths with the script's output.
 */
#include "testing/ReleasePackages.h"

#include <QProcess>
#include <filesystem>

namespace testing_support {

namespace fs = std::filesystem;

std::string PackageBuildFolder() { return TAVELIN_BUILD_DIR "/package"; }

ReleasePackages BuildReleasePackages() {
  ReleasePackages packages;
  QProcess script;
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.start(QStringLiteral(TAVELIN_SOURCE_DIR "/scripts/package"),
               {QString::fromStdString(PackageBuildFolder())});
  const bool ended = script.waitForFinished(20 * 60 * 1000);
  if (!ended) script.kill();
  // Collects the killed script; it returns at once when the script has already ended.
  script.waitForFinished(5000);
  packages.output = script.readAll().toStdString();
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(PackageBuildFolder(), error)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".deb") continue;
    // The underscore ends the package name, so "tavelin-zelvat-dev_1.deb" does not match here.
    if (name.rfind("tavelin-zelvat_", 0) == 0) packages.programs = entry.path().string();
    if (name.rfind("tavelin-zelvat-dev_", 0) == 0) packages.dev = entry.path().string();
  }
  // An exit code of 0 is not enough: both packages must have been found.
  packages.ok = ended && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0 &&
                !packages.programs.empty() && !packages.dev.empty();
  return packages;
}

}  // namespace testing_support
