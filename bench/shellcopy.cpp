// Shell copy of "folder\*.*" and shell delete of a folder against `cp -a`
// and `rm -rf` on a generated tree. Prints the times and the ratios
// (ours / theirs, lower is better), each the median of several rounds run
// alternately so that caches treat both alike.
//
//   bench_shellcopy [files] [rounds]     (default 20000 files, 5 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "platform/filesystem.h"

namespace {

namespace fs = std::filesystem;

using bench::Median;
using bench::Seconds;

// A program-folder-like tree: 50 files per folder, folders two levels deep,
// sizes from a few bytes to 256 KiB.
void MakeTree(const fs::path& root, int files) {
  std::string buffer(256 * 1024, 'x');
  unsigned seed = 12345;
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / ("d" + std::to_string(i / 500)) / ("s" + std::to_string(i / 50));
    if (i % 50 == 0) fs::create_directories(folder);
    seed = seed * 1103515245 + 12345;
    const size_t size = (seed >> 8) % (i % 20 == 0 ? buffer.size() : 8192);
    std::ofstream(folder / ("f" + std::to_string(i) + ".dat"), std::ios::binary).write(buffer.data(), size);
  }
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path base = fs::temp_directory_path() / "tavelin-bench-shellcopy";
  fs::remove_all(base);
  MakeTree(base / "src", files);
  const std::string mapText = "B:=" + base.string() + ";Z:=/";
  setenv("TAVELIN_DRIVES", mapText.c_str(), 1);
  platform::FileSystem& fsys = platform::Fs();

  std::vector<double> ourCopy, cpCopy, ourDelete, rmDelete;
  for (int round = 0; round < rounds; ++round) {
    ourCopy.push_back(Seconds([&] {
      if (fsys.ShellFileOperation(platform::kFoCopy, 0x615, "B:\\src\\*.*", "B:\\ours") != 0)
        std::fprintf(stderr, "shell copy failed\n");
    }));
    cpCopy.push_back(Seconds([&] { Run("cp -a '" + (base / "src").string() + "' '" + (base / "cp").string() + "'"); }));
    ourDelete.push_back(Seconds([&] {
      if (fsys.ShellFileOperation(platform::kFoDelete, 0x415, "B:\\ours", "") != 0)
        std::fprintf(stderr, "shell delete failed\n");
    }));
    rmDelete.push_back(Seconds([&] { Run("rm -rf '" + (base / "cp").string() + "'"); }));
  }
  fs::remove_all(base);

  std::printf("files: %d, rounds: %d\n", files, rounds);
  std::printf("copy   ours %.3f s, cp -a  %.3f s, ratio %.2f\n", Median(ourCopy), Median(cpCopy),
              Median(ourCopy) / Median(cpCopy));
  std::printf("delete ours %.3f s, rm -rf %.3f s, ratio %.2f\n", Median(ourDelete), Median(rmDelete),
              Median(ourDelete) / Median(rmDelete));
  return 0;
}
