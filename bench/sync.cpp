// The cache synchroniser (build/tavelin-sync) against its peers on a
// generated program-folder-like tree of 20,000 files in 400 folders (about
// 400 MB), all measured in the same run, each time the median of several
// rounds run alternately so that caches and write-back treat all alike:
//
//   unchanged tree   tavelin-sync / rsync -a --delete     goal <= 0.5
//                    tavelin-sync / a stat walk of both trees, source and
//                    mirror: find SRC DST -mtime +100000, which lists every
//                    folder and stats every entry (the test needs each
//                    entry's time) and prints nothing; what a
//                    synchronisation must look at at least  goal <= 1.2
//   empty target     tavelin-sync / cp -a                 goal <= 1.1
//   shell copy       FileOperation(folder\*.*) / cp -a    goal <= 1.1
//   linear cost      20,000 files / 2,000 files           about 10 (7 to 13),
//                    less the time of a run on an empty folder
//   peak memory      tavelin-sync on the 20,000 files     goal < 30 MiB
//
//   bench_sync [--dir FOLDER] [--rounds N]    (default: $TMPDIR or /tmp, 5 rounds)
//
// Prints the times, the ratios and whether each goal is met; the exit code
// is 1 when a goal is missed.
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
#include "bench/tree.h"
#include "platform/filesystem.h"
#include "platform/pathmap.h"
#include "support/uFiles.h"

namespace {

namespace fs = std::filesystem;

using bench::MakeTree;
using bench::Median;
using bench::Seconds;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// The tool lies in the build folder, one level above the benchmarks.
fs::path ToolPath() {
  if (const char* tool = std::getenv("TAVELIN_SYNC")) return tool;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tavelin-sync";
}

// Peak resident memory in KiB of one run of `command`, from /usr/bin/time.
long PeakKiB(const std::string& command, const fs::path& scratch) {
  const fs::path out = scratch / "peak.txt";
  Run("/usr/bin/time -f %M -o " + Quoted(out) + " " + command);
  std::ifstream in(out);
  long kib = -1;
  in >> kib;
  return kib;
}

struct Goal {
  const char* name;
  double value;
  double low;   // the value must lie from low to high
  double high;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const fs::path dir = options.dir;
  const int rounds = options.rounds;
  const fs::path tool = ToolPath();
  if (!fs::exists(tool)) {
    std::fprintf(stderr, "bench_sync: %s missing (build it, or set TAVELIN_SYNC)\n", tool.c_str());
    return 2;
  }
  const fs::path base = fs::absolute(dir) / "tavelin-bench-sync";
  fs::remove_all(base);
  fs::create_directories(base);
  unsetenv("TAVELIN_DRIVES");  // the default map: Z: is /

  const fs::path big = base / "gross", small = base / "klein";
  std::printf("generating 20000 files in 400 folders and 2000 files in 40 folders in %s\n",
              base.c_str());
  MakeTree(big, 20000, 400);
  MakeTree(small, 2000, 40);

  const auto sync = [&](const fs::path& from, const fs::path& to) {
    Run(Quoted(tool) + " " + Quoted(from) + " " + Quoted(to) + " >/dev/null");
  };
  const auto flush = [] { Run("sync"); };
  const fs::path oursMirror = base / "spiegel", rsyncMirror = base / "rsync",
                 smallMirror = base / "spiegel-klein";
  // Mirrors for the unchanged runs; they warm the caches as well.
  sync(big, oursMirror);
  sync(small, smallMirror);
  Run("rsync -a --delete " + Quoted(big) + "/ " + Quoted(rsyncMirror) + "/");

  std::vector<double> unchangedOurs, unchangedRsync, statWalk, emptyOurs, emptyCp, shellCopy,
      smallEmpty, smallUnchanged, nothing;
  const fs::path emptySource = base / "leer";
  fs::create_directories(emptySource);
  const std::string shellSource = platform::ToWindowsPath(big.string()) + "\\*.*";
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d of %d\n", round + 1, rounds);
    std::fflush(stdout);
    unchangedOurs.push_back(Seconds([&] { sync(big, oursMirror); }));
    unchangedRsync.push_back(Seconds([&] {
      Run("rsync -a --delete " + Quoted(big) + "/ " + Quoted(rsyncMirror) + "/");
    }));
    // find runs as a program of its own, as tavelin-sync does, so that
    // both pay a process start. No entry is older than 100,000 days, so it
    // prints nothing: printing each entry's size and time would add a
    // seventh to its time.
    statWalk.push_back(Seconds([&] {
      Run("find " + Quoted(big) + " " + Quoted(oursMirror) + " -mtime +100000");
    }));
    smallUnchanged.push_back(Seconds([&] { sync(small, smallMirror); }));
    // The fixed cost of a run: starting the tool, writing the protocol.
    nothing.push_back(Seconds([&] { sync(emptySource, base / "leer-ziel"); }));

    const fs::path target = base / "ziel";
    fs::remove_all(target);
    flush();
    emptyOurs.push_back(Seconds([&] { sync(big, target); }));
    fs::remove_all(target);
    flush();
    emptyCp.push_back(Seconds([&] { Run("cp -a " + Quoted(big) + " " + Quoted(target)); }));
    fs::remove_all(target);
    flush();
    shellCopy.push_back(Seconds([&] {
      if (!FileOperation(platform::kFoCopy, 0x615, shellSource,
                         platform::ToWindowsPath(target.string())))
        std::fprintf(stderr, "shell copy failed\n");
    }));
    fs::remove_all(target);
    flush();
    smallEmpty.push_back(Seconds([&] { sync(small, target); }));
    fs::remove_all(target);
  }

  const fs::path memoryTarget = base / "speicher";
  const long peakEmpty =
      PeakKiB(Quoted(tool) + " " + Quoted(big) + " " + Quoted(memoryTarget) + " >/dev/null", base);
  const long peakUnchanged =
      PeakKiB(Quoted(tool) + " " + Quoted(big) + " " + Quoted(memoryTarget) + " >/dev/null", base);
  fs::remove_all(base);

  std::printf("\nmedians of %d rounds (seconds)\n", rounds);
  std::printf("  unchanged  tavelin-sync %.3f   rsync -a --delete %.3f   stat walk of both %.3f\n",
              Median(unchangedOurs), Median(unchangedRsync), Median(statWalk));
  std::printf("  empty      tavelin-sync %.3f   cp -a %.3f   shell copy %.3f\n", Median(emptyOurs),
              Median(emptyCp), Median(shellCopy));
  std::printf("  2000 files tavelin-sync empty %.3f   unchanged %.3f\n", Median(smallEmpty),
              Median(smallUnchanged));
  std::printf("  no files   tavelin-sync %.3f\n", Median(nothing));
  std::printf("  peak memory tavelin-sync: empty target %.1f MiB, unchanged %.1f MiB\n\n",
              peakEmpty / 1024.0, peakUnchanged / 1024.0);

  const double fixed = Median(nothing);
  const Goal goals[] = {
      {"unchanged tree, tavelin-sync / rsync -a --delete",
       Median(unchangedOurs) / Median(unchangedRsync), 0, 0.5},
      {"unchanged tree, tavelin-sync / stat walk of both",
       Median(unchangedOurs) / Median(statWalk), 0, 1.2},
      {"empty target, tavelin-sync / cp -a", Median(emptyOurs) / Median(emptyCp), 0, 1.1},
      {"shell copy folder\\*.* / cp -a", Median(shellCopy) / Median(emptyCp), 0, 1.1},
      {"linear, empty target: 20000 / 2000 files",
       (Median(emptyOurs) - fixed) / (Median(smallEmpty) - fixed), 7, 13},
      {"linear, unchanged: 20000 / 2000 files",
       (Median(unchangedOurs) - fixed) / (Median(smallUnchanged) - fixed), 7, 13},
      {"peak memory MiB, 20000 files", std::max(peakEmpty, peakUnchanged) / 1024.0, 0, 30},
  };
  bool met = true;
  for (const Goal& goal : goals) {
    const bool ok = goal.value >= goal.low && goal.value <= goal.high;
    met = met && ok;
    char range[40];
    if (goal.low > 0)
      std::snprintf(range, sizeof range, "goal %.0f to %.0f", goal.low, goal.high);
    else
      std::snprintf(range, sizeof range, "goal <= %.2f", goal.high);
    std::printf("  %-52s %6.2f   %-16s %s\n", goal.name, goal.value, range, ok ? "met" : "MISSED");
  }
  return met ? 0 : 1;
}
