// The generated program-folder-like tree that the benchmarks copy.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

/// Makes `folders` folders below `root` in groups of 20 (one top folder with
/// 19 below it) and returns them.
inline std::vector<std::filesystem::path> MakeFolders(const std::filesystem::path& root,
                                                      int folders) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (int i = 0; i < folders; ++i) {
    const fs::path top = root / ("ordner" + std::to_string(i / 20));
    paths.push_back(i % 20 == 0 ? top : top / ("unter" + std::to_string(i % 20)));
    fs::create_directories(paths.back());
  }
  return paths;
}

/// Letters a to z over and over: the content of the generated files.
inline std::string Letters(size_t size) {
  std::string buffer(size, '\0');
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i % 26);
  return buffer;
}

/// Makes `folders` folders (see MakeFolders) and `files` files spread evenly
/// over all of them, sizes from 0 to 40 KiB (20 KiB on average), the same
/// every time.
inline void MakeTree(const std::filesystem::path& root, int files, int folders) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> paths = MakeFolders(root, folders);
  const std::string buffer = Letters(40 * 1024);
  unsigned seed = 4711;
  for (int i = 0; i < files; ++i) {
    seed = seed * 1103515245 + 12345;
    const size_t size = (seed >> 8) % buffer.size();
    const fs::path file =
        paths[static_cast<size_t>(i % folders)] / ("datei" + std::to_string(i) + ".dat");
    std::ofstream(file, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(size));
  }
}

/// Makes a tree like a program folder: `folders` folders (see MakeFolders)
/// and `files` files spread evenly over them, in mixed sizes, the same every
/// time: of every 100 files one of 1 to 8 MiB, nine of 16 to 208 KiB and 90
/// of up to 12 KiB (4,000 files: about 230 MB). Returns the files in the
/// order they were made.
inline std::vector<std::filesystem::path> MakeProgramTree(const std::filesystem::path& root,
                                                          int files, int folders) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> paths = MakeFolders(root, folders);
  constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
  const std::string buffer = Letters(7 * kMiB);
  std::vector<fs::path> made;
  unsigned seed = 4711;
  for (int i = 0; i < files; ++i) {
    seed = seed * 1103515245 + 12345;
    const size_t random = seed >> 8;
    size_t size = random % (12 * kKiB);
    if (i % 100 == 7) size = kMiB + random % (7 * kMiB);
    else if (i % 10 == 3) size = 16 * kKiB + random % (192 * kKiB);
    const std::string extension = i % 10 == 3 ? ".dll" : i % 100 == 7 ? ".pak" : ".dat";
    made.push_back(paths[static_cast<size_t>(i % folders)] /
                   ("datei" + std::to_string(i) + extension));
    std::ofstream(made.back(), std::ios::binary)
        .write(buffer.data(), static_cast<std::streamsize>(size));
  }
  return made;
}

}  // namespace bench
