// Timing helpers shared by the benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace bench {

/// The options `--dir FOLDER` and `--rounds N` of a benchmark; the
/// temporary folder and `defaultRounds` where they are missing or unusable.
struct Options {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  int rounds = 5;
};

inline Options ParseOptions(int argc, char** argv, int defaultRounds = 5) {
  Options options;
  options.rounds = defaultRounds;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--dir") options.dir = argv[i + 1];
    else if (option == "--rounds") options.rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  return options;
}

/// Wall-clock seconds that `work` takes.
inline double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The median of a non-empty list of measurements.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// A path in single quotes for a shell command line.
inline std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

/// The steady clock in nanoseconds, to compare with the stamps that started
/// programs record.
inline long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace bench
