/*
 * The constructors make a folder or change a variable and the destructors undo it, while the
 * helpers build their paths on the name that mkdtemp filled in.
 */
#include "testing/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and afterwards the same
  // string holds the real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavelin-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, remove_all does not throw on file system errors; an exception leaving a
  // destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::host(const std::string& relative) const {
  // Joining an empty name would add a trailing slash.
  return relative.empty() ? path_.string() : (path_ / relative).string();
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return p.string();
}

std::string TempDir::MakeDir(const std::string& relative) const {
  const std::filesystem::path p = path_ / relative;
  std::filesystem::create_directories(p);
  return p.string();
}

std::string TempDir::MakePrivateDir(const std::string& relative) const {
  const std::string p = MakeDir(relative);
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  return p;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // The flag keeps an unset variable apart from an empty one; the text is copied because setenv
  // may invalidate getenv's pointer.
  hadOld_ = old != nullptr;
  if (hadOld_) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string ReadWholeFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testing_support
