// The launcher binary (build/Tavelin Zelvat) on Qt's offscreen platform,
// against programs doing the same work, all measured in the same run, each
// time the median of several rounds run alternately:
//
//   start         launcher start to program start, cache off,
//                 / a bare Qt Widgets program that shows one window and ends
//                                                                   goal <= 2
//   peak memory   the launcher, cache off                           goal < 40 MiB
//   start image   start to program start with a 4000 x 3000 photo as start
//                 image / the same without one                      goal <= 1.3
//   update run    start to program start with an empty cache folder, so that
//                 the launcher synchronises the 20,000-file tree of
//                 bench_sync into it with its progress in the status line,
//                 / build/tavelin-sync on the same work             goal <= 1.15
//                 Both write into the same empty folder with nothing left
//                 to write back and take turns at going first; each
//                 round's pair is printed, since single runs vary by a fifth.
//
//   bench_launcher [--dir FOLDER] [--rounds N]   (default: $TMPDIR or /tmp, 9 rounds)
//
// The program the launcher starts is build/tests/tavelin-recording-program,
// which records the moment it starts (steady clock) and answers the launch
// handshake. Prints the times, the ratios and whether each goal is met; the
// exit code is 1 when a goal is missed, 2 when something is not built.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timing.h"
#include "bench/tree.h"
#include "platform/versionwriter.h"
#include "testing/JpegWriter.h"

namespace {

namespace fs = std::filesystem;

using bench::Median;
using bench::NowNs;
using bench::Quoted;
using bench::Seconds;

bool Run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) std::fprintf(stderr, "failed (%d): %s\n", status, command.c_str());
  return status == 0;
}

// One installation: the server drive S: with the installation folder
// S:\Tavelin\ and a local drive L: for the cache.
struct Installation {
  fs::path root;
  fs::path Folder() const { return root / "server" / "Tavelin"; }
  fs::path Record() const { return root / "record.txt"; }
  fs::path Cache() const { return root / "local" / "Tavelin Zelvat Cache"; }
  fs::path Program() const { return Folder() / "Zelvatversion_A" / "Tavelin_Zelvat.exe"; }

  std::string Environment(const fs::path& home) const {
    return "env TAVELIN_DRIVES=" + Quoted("S:=" + (root / "server").string() + ";L:=" +
                                          (root / "local").string() + ";Z:=/") +
           " QT_QPA_PLATFORM=offscreen HOME=" + Quoted(home) +
           " TAVELIN_RECORD_FILE=" + Quoted(Record());
  }
};

struct Programs {
  fs::path launcher, recorder, baseline, sync;
};

bool MakeInstallation(const Installation& inst, const Programs& programs, bool cacheOn) {
  fs::create_directories(inst.Program().parent_path());
  fs::create_directories(inst.root / "local");
  fs::copy_file(programs.launcher, inst.Folder() / "Tavelin Zelvat");
  fs::copy_file(programs.recorder, inst.Program());
  const std::string block = platform::BuildVersionBlock(
      platform::SimpleVersionSpec("2026.1.0.0", {{"InternalName", "Tavelin"}}));
  if (!platform::EmbedVersionBlockInElf(inst.Program().string(), block)) return false;
  if (cacheOn)
    std::ofstream(inst.Folder() / "Tavelin Zelvat.ini", std::ios::binary)
        << "[application]\r\nenv=4\r\nlocalcache=1\r\n\r\n[path]\r\nlocalcache=L:\\\r\n";
  return true;
}

// The program's start as it recorded it, in steady-clock nanoseconds; 0
// when nothing was recorded.
long long RecordedStartNs(const Installation& inst, std::string* exe = nullptr) {
  std::ifstream in(inst.Record());
  std::string line;
  long long ns = 0;
  while (std::getline(in, line)) {
    if (line.rfind("time_ns ", 0) == 0) ns = std::atoll(line.c_str() + 8);
    if (exe && line.rfind("exe ", 0) == 0) *exe = line.substr(4);
  }
  return ns;
}

// Seconds from starting the launcher to the start of the program it
// starts; -1 when no program started. `prefix` goes before the launcher on
// the command line (/usr/bin/time).
double LauncherToProgram(const Installation& inst, const fs::path& home,
                         const std::string& prefix = "", std::string* exe = nullptr) {
  fs::remove(inst.Record());
  const long long start = NowNs();
  Run("cd " + Quoted(inst.Folder()) + " && " + inst.Environment(home) + " timeout 120 " + prefix +
      " './Tavelin Zelvat' >/dev/null 2>&1");
  const long long started = RecordedStartNs(inst, exe);
  return started == 0 ? -1 : (started - start) / 1e9;
}

long PeakKiB(const Installation& inst, const fs::path& home) {
  const fs::path out = inst.root / "peak.txt";
  LauncherToProgram(inst, home, "/usr/bin/time -f %M -o " + Quoted(out));
  std::ifstream in(out);
  long kib = -1;
  in >> kib;
  return kib;
}

void EmptyFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  Run("sync");
}

struct Goal {
  const char* name;
  double value;
  double high;  // the value must not exceed it
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv, 9);
  const fs::path dir = options.dir;
  const int rounds = options.rounds;
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const Programs programs{build / "Tavelin Zelvat", build / "tests" / "tavelin-recording-program",
                          build / "bench" / "bench_baseline_window", build / "tavelin-sync"};
  for (const fs::path& program :
       {programs.launcher, programs.recorder, programs.baseline, programs.sync}) {
    if (!fs::exists(program)) {
      std::fprintf(stderr, "bench_launcher: %s missing (build everything first)\n", program.c_str());
      return 2;
    }
  }
  const fs::path base = fs::absolute(dir) / "tavelin-bench-launcher";
  fs::remove_all(base);
  const fs::path home = base / "home";
  fs::create_directories(home);
  unsetenv("TAVELIN_DRIVES");

  const Installation plain{base / "ohne-bild"}, image{base / "mit-bild"}, cached{base / "cache"};
  if (!MakeInstallation(plain, programs, false) || !MakeInstallation(image, programs, false) ||
      !MakeInstallation(cached, programs, true)) {
    std::fprintf(stderr, "bench_launcher: cannot make the installations in %s\n", base.c_str());
    return 2;
  }
  std::printf("writing a 4000 x 3000 start image and 20000 files in 400 folders in %s\n",
              base.c_str());
  std::fflush(stdout);
  const fs::path startImage = image.Folder() / "Startbild von Tavelin.jpg";
  std::ofstream(startImage, std::ios::binary)
      << testing_support::EncodeJpeg(testing_support::PhotoLikeImage(4000, 3000));
  bench::MakeTree(cached.Program().parent_path(), 20000, 400);
  // tavelin-sync does the same work: the same tree into the same folder.
  const fs::path syncTarget = cached.Cache();
  EmptyFolder(syncTarget);

  // One run of each warms the caches and shows that the launcher works.
  const std::string baselineCommand =
      "env QT_QPA_PLATFORM=offscreen HOME=" + Quoted(home) + " " + Quoted(programs.baseline) +
      " >/dev/null 2>&1";
  Run(baselineCommand);
  if (LauncherToProgram(plain, home) < 0 || LauncherToProgram(image, home) < 0) {
    std::fprintf(stderr, "bench_launcher: the launcher started no program\n");
    return 2;
  }

  std::vector<double> bare, withoutImage, withImage, update, tool;
  bool cacheUsed = true;
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d of %d\n", round + 1, rounds);
    std::fflush(stdout);
    bare.push_back(Seconds([&] { Run(baselineCommand); }));
    withoutImage.push_back(LauncherToProgram(plain, home));
    withImage.push_back(LauncherToProgram(image, home));

    // Each update run starts on an empty target with nothing waiting to be
    // written: the target is removed right after the run, while its files
    // are still unwritten, and the removal is synced. A run that follows the
    // write-back of another run's 400 MB is up to half slower.
    const auto launcherRun = [&] {
      std::string exe;
      update.push_back(LauncherToProgram(cached, home, "", &exe));
      cacheUsed = cacheUsed && exe == (cached.Cache() / "Tavelin_Zelvat.exe").string();
      EmptyFolder(cached.Cache());
    };
    const auto toolRun = [&] {
      tool.push_back(Seconds([&] {
        Run(Quoted(programs.sync) + " " + Quoted(cached.Program().parent_path()) + " " +
            Quoted(syncTarget) + " >/dev/null");
      }));
      EmptyFolder(syncTarget);
    };
    // They take turns at going first.
    if (round % 2 == 0) {
      launcherRun();
      toolRun();
    } else {
      toolRun();
      launcherRun();
    }
    std::printf("  update run: launcher %.3f s, tavelin-sync %.3f s\n", update.back(), tool.back());
    std::fflush(stdout);
  }
  const double imageBytes = static_cast<double>(fs::file_size(startImage));
  const long peak = PeakKiB(plain, home);
  const long peakImage = PeakKiB(image, home);
  fs::remove_all(base);

  std::printf("\nmedians of %d rounds (seconds)\n", rounds);
  std::printf("  bare Qt Widgets program, start to end     %.3f\n", Median(bare));
  std::printf("  launcher start to program start           %.3f\n", Median(withoutImage));
  std::printf("  the same with a 4000 x 3000 start image   %.3f   (JPEG of %.1f MB)\n",
              Median(withImage), imageBytes / 1e6);
  std::printf("  update run of 20000 files in the launcher %.3f   tavelin-sync %.3f\n",
              Median(update), Median(tool));
  std::printf("  peak memory of the launcher: %.1f MiB, with the start image %.1f MiB\n\n",
              peak / 1024.0, peakImage / 1024.0);
  if (!cacheUsed) std::printf("  the launcher did not start the cache copy after its update run\n");

  const Goal goals[] = {
      {"start to program start / bare Qt Widgets program", Median(withoutImage) / Median(bare), 2},
      {"peak memory MiB, cache off", peak / 1024.0, 40},
      {"with 4000 x 3000 start image / without", Median(withImage) / Median(withoutImage), 1.3},
      {"update run in the launcher / tavelin-sync", cacheUsed ? Median(update) / Median(tool) : 99,
       1.15},
  };
  bool met = true;
  for (const Goal& goal : goals) {
    const bool ok = goal.value > 0 && goal.value <= goal.high;
    met = met && ok;
    std::printf("  %-52s %6.2f   goal <= %-6.2f %s\n", goal.name, goal.value, goal.high,
                ok ? "met" : "MISSED");
  }
  return met ? 0 : 1;
}
