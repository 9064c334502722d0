// Program executables for tests, carrying version resources as real
// programs do.
#pragma once

#include <string>

namespace testing_support {

/// Writes a small executable at `hostPath` (replacing what is there) with a
/// version resource of `fileVersion` ("A.B.C.D") and the string value
/// InternalName; with an empty fileVersion the file has no version resource.
void WriteProgramFixture(const std::string& hostPath, const std::string& fileVersion,
                         const std::string& internalName);

}  // namespace testing_support
