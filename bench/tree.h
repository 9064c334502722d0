// The generated program-folder-like tree that the benchmarks copy.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

/// Makes `folders` folders below `root` in groups of 20 (one top folder with
/// 19 below it) and `files` files spread evenly over all of them, sizes from
/// 0 to 40 KiB (20 KiB on average), the same every time.
inline void MakeTree(const std::filesystem::path& root, int files, int folders) {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (int i = 0; i < folders; ++i) {
    const fs::path top = root / ("ordner" + std::to_string(i / 20));
    paths.push_back(i % 20 == 0 ? top : top / ("unter" + std::to_string(i % 20)));
    fs::create_directories(paths.back());
  }
  std::string buffer(40 * 1024, '\0');
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i % 26);
  unsigned seed = 4711;
  for (int i = 0; i < files; ++i) {
    seed = seed * 1103515245 + 12345;
    const size_t size = (seed >> 8) % buffer.size();
    const fs::path file =
        paths[static_cast<size_t>(i % folders)] / ("datei" + std::to_string(i) + ".dat");
    std::ofstream(file, std::ios::binary).write(buffer.data(), static_cast<std::streamsize>(size));
  }
}

}  // namespace bench
