/*
 * Makes small executables for tests, either a shell script or, when a version is given, an ELF
 * file with a version resource.
 */
#include "testing/ProgramFixture.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/versionwriter.h"

namespace testing_support {

void WriteProgramFixture(const std::string& hostPath, const std::string& fileVersion,
                         const std::string& internalName) {
  std::error_code ec;
  // Removing first creates a new file instead of writing into an existing one, which Linux refuses
  // while that program runs.
  std::filesystem::remove(hostPath, ec);
  if (fileVersion.empty()) {
    // A program without any version resource: a script is enough.
    std::ofstream(hostPath, std::ios::binary) << "#!/bin/sh\nexit 0\n";
    // A file made by ofstream has no execute permission.
    std::filesystem::permissions(hostPath, std::filesystem::perms(0755), ec);
    return;
  }
  const platform::VersionSpec spec =
      platform::SimpleVersionSpec(fileVersion, {{"InternalName", internalName}});
  if (!platform::WriteElfWithVersion(hostPath, spec))
    throw std::runtime_error("cannot write program fixture " + hostPath);
}

}  // namespace testing_support
