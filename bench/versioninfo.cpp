// Reading the version text of a large executable against a small one: the
// reader looks only at headers, tables and the resource, so a 200 MB program
// should cost about as much as a 20 kB one. Writes real (not sparse) ELF and
// PE files with the resource behind the bulk of the file, then times
// GetFileVersionText on each, alternating, and prints the times and the
// ratio large / small (near 1 is good).
//
//   bench_versioninfo [megabytes] [calls]     (default 200 MB, 2000 calls)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pathmap.h"
#include "platform/versionwriter.h"
#include "support/uSystem.h"

namespace {

namespace fs = std::filesystem;

// Median time of one call, over rounds of `calls` calls.
double MicrosPerCall(const std::string& windowsPath, int calls, std::vector<double>& rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    if (GetFileVersionText(windowsPath, true) != "2026.12.1.0") {
      std::fprintf(stderr, "wrong version read from %s\n", windowsPath.c_str());
      std::exit(1);
    }
  }
  const double micros =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / calls;
  rounds.push_back(micros);
  std::vector<double> sorted = rounds;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 2000;
  const fs::path base = fs::temp_directory_path() / "tavelin-bench-versioninfo";
  fs::remove_all(base);
  fs::create_directories(base);

  const platform::VersionSpec spec =
      platform::SimpleVersionSpec("2026.12.1.0", {{"InternalName", "Tavelin_Zelvat"}});
  const uint64_t big = megabytes << 20;
  const uint64_t small = 20 << 10;
  struct File {
    const char* label;
    std::string host;
    bool ok;
  } files[] = {
      {"ELF small", (base / "small").string(), false},
      {"ELF large", (base / "large").string(), false},
      {"PE small", (base / "small.exe").string(), false},
      {"PE large", (base / "large.exe").string(), false},
  };
  files[0].ok = platform::WriteElfWithVersion(files[0].host, spec, small);
  files[1].ok = platform::WriteElfWithVersion(files[1].host, spec, big);
  files[2].ok = platform::WritePeWithVersion(files[2].host, spec, small);
  files[3].ok = platform::WritePeWithVersion(files[3].host, spec, big);
  for (const File& f : files) {
    if (!f.ok) {
      std::fprintf(stderr, "cannot write %s\n", f.host.c_str());
      return 1;
    }
  }

  std::printf("GetFileVersionText, median of 5 rounds of %d calls\n", calls);
  for (int pair = 0; pair < 2; ++pair) {
    const File& s = files[pair * 2];
    const File& l = files[pair * 2 + 1];
    const std::string sPath = platform::ToWindowsPath(s.host);
    const std::string lPath = platform::ToWindowsPath(l.host);
    std::vector<double> sRounds, lRounds;
    double sMicros = 0, lMicros = 0;
    for (int round = 0; round < 5; ++round) {
      sMicros = MicrosPerCall(sPath, calls, sRounds);
      lMicros = MicrosPerCall(lPath, calls, lRounds);
    }
    std::printf("%-10s %10llu bytes  %8.2f us\n", s.label,
                static_cast<unsigned long long>(fs::file_size(s.host)), sMicros);
    std::printf("%-10s %10llu bytes  %8.2f us\n", l.label,
                static_cast<unsigned long long>(fs::file_size(l.host)), lMicros);
    std::printf("ratio large / small: %.2f\n", lMicros / sMicros);
  }
  fs::remove_all(base);
  return 0;
}
