// The cache's copies over a slow share: a program folder of 4,000 files in
// 80 folders (about 230 MB in mixed sizes) lies on a file system that stands
// in for a share on a school server (bench/share: every request waits a
// round trip, all reads share one link). Measured in the same run, each the
// median of several rounds in which the contenders take turns at going
// first:
//
//   first fill   build/tavelin-sync into an empty folder / cp -a     goal <= 0.30
//                the launcher's first start with the cache on (the cache
//                folder is made anew and filled by the shell copy), from
//                the launcher's start to the start of the cache copy,
//                / cp -a                                             goal <= 0.30
//                each of them / the link's time for the bytes        goal <= 2.5
//   5 % changed  tavelin-sync after 200 files changed / rsync -a --delete
//                                                                    goal <= 0.30
//   unchanged    tavelin-sync / rsync -a --delete                   goal <= 1.0
//   link         the time the link needs for the bytes: every file of the
//                folder read whole through the share by 64 readers at once,
//                nothing written; the folder's bytes / the bandwidth is
//                printed beside it.
//
//   bench_share [--dir FOLDER] [--rounds N] [--round-trip-ms MS] [--gbit GBIT]
//               (default: $TMPDIR or /tmp, 3 rounds, 0.5 ms, 1 Gbit/s)
//
// Every run gets the share freshly mounted: a client that has seen nothing
// of it yet (no names, attributes or file data kept), which is what a first
// fill meets, and no run profits from the names and attributes that the one
// before it left in the kernel for 1 s. Every fill starts on an empty,
// synced target. Each fill and synchronisation is checked afterwards: every
// file of the folder in the target with its size and stamp. Prints the
// times of every round, the medians and the ratios with their goals; the
// exit code is 1 when a goal is missed, 2 when something is not built, the
// share cannot be mounted or a run did not copy everything.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/share/ShareMount.h"
#include "bench/share/SlowShare.h"
#include "bench/timing.h"
#include "bench/tree.h"
#include "platform/versionwriter.h"

namespace {

namespace fs = std::filesystem;

using bench::Median;
using bench::Seconds;
using slowshare::RunCommand;
using slowshare::ShareMount;
using slowshare::ShareOptions;

constexpr int kFiles = 4000;
constexpr int kFolders = 80;
constexpr int kReaders = 64;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool Run(const std::string& command) {
  const int code = RunCommand(command);
  if (code != 0) std::fprintf(stderr, "failed (%d): %s\n", code, command.c_str());
  return code == 0;
}

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The places of one run. The installation lies in `Server()`, which the
// share shows at `Mount()`, drive S:; the local drive L: holds the
// launcher's cache and the other targets.
struct Layout {
  fs::path base;
  fs::path Server() const { return base / "server"; }
  fs::path Mount() const { return base / "netz"; }
  fs::path Local() const { return base / "lokal"; }
  fs::path Home() const { return base / "home"; }
  fs::path Record() const { return base / "record.txt"; }
  // The program folder, on the server's disk and on the share.
  fs::path ServerProgramFolder() const { return Server() / "Tavelin" / "Zelvatversion_A"; }
  fs::path SharedProgramFolder() const { return Mount() / "Tavelin" / "Zelvatversion_A"; }
  fs::path Cache() const { return Local() / "Tavelin Zelvat Cache"; }
  fs::path Target() const { return Local() / "ziel"; }
  fs::path OurMirror() const { return Local() / "spiegel"; }
  fs::path RsyncMirror() const { return Local() / "spiegel-rsync"; }
};

struct Programs {
  fs::path launcher, recorder, sync;
};

// The installation on the server: the launcher with its settings (cache on,
// in L:\), the recording program as the application program with its
// version, and the generated tree beside it. Returns the tree's files.
std::vector<fs::path> MakeInstallation(const Layout& layout, const Programs& programs) {
  const fs::path folder = layout.ServerProgramFolder();
  fs::create_directories(folder);
  fs::create_directories(layout.Local());
  fs::create_directories(layout.Home());
  fs::copy_file(programs.launcher, folder.parent_path() / "Tavelin Zelvat");
  fs::copy_file(programs.recorder, folder / "Tavelin_Zelvat.exe");
  const std::string block = platform::BuildVersionBlock(
      platform::SimpleVersionSpec("2026.1.0.0", {{"InternalName", "Tavelin"}}));
  if (!platform::EmbedVersionBlockInElf((folder / "Tavelin_Zelvat.exe").string(), block))
    throw std::runtime_error("cannot give the program its version");
  std::ofstream(folder.parent_path() / "Tavelin Zelvat.ini", std::ios::binary)
      << "[application]\r\nenv=4\r\nlocalcache=1\r\n\r\n[path]\r\nlocalcache=L:\\\r\n";
  std::vector<fs::path> files = bench::MakeProgramTree(folder, kFiles, kFolders);
  files.push_back(folder / "Tavelin_Zelvat.exe");
  return files;
}

// Changes 5 % of the tree's files on the server's disk, a different 5 % in
// every round: new content of the same size and a stamp 10 s later.
void ChangeFiles(const std::vector<fs::path>& tree, int round) {
  for (size_t i = static_cast<size_t>(round % 20); i < tree.size() - 1; i += 20) {
    const fs::path& file = tree[i];
    const auto stamp = fs::last_write_time(file);
    std::string content(static_cast<size_t>(fs::file_size(file)), '\0');
    for (size_t k = 0; k < content.size(); ++k)
      content[k] = static_cast<char>('A' + (k + static_cast<size_t>(round)) % 26);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    fs::last_write_time(file, stamp + std::chrono::seconds(10));
  }
}

// Whether `target` holds every file of the program folder with its size
// and its stamp (to 2 s); says which is missing or different when not.
bool Complete(const fs::path& target, const Layout& layout, const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    const fs::path copy = target / file.lexically_relative(layout.ServerProgramFolder());
    std::error_code error;
    const auto size = fs::file_size(copy, error);
    const bool sameSize = !error && size == fs::file_size(file);
    const auto stamp = fs::last_write_time(copy, error);
    const bool sameStamp =
        !error && std::chrono::abs(stamp - fs::last_write_time(file)) <= std::chrono::seconds(2);
    if (!sameSize || !sameStamp) {
      std::fprintf(stderr, "%s: missing or different\n", copy.c_str());
      return false;
    }
  }
  return true;
}

void Empty(const fs::path& folder) {
  fs::remove_all(folder);
  Run("sync");
}

// The program's start as the recording program wrote it, in steady-clock
// nanoseconds, and its executable; 0 when nothing was recorded.
long long RecordedStartNs(const fs::path& record, std::string* exe) {
  std::ifstream in(record);
  std::string line;
  long long ns = 0;
  while (std::getline(in, line)) {
    if (line.rfind("time_ns ", 0) == 0) ns = std::atoll(line.c_str() + 8);
    if (line.rfind("exe ", 0) == 0) *exe = line.substr(4);
  }
  return ns;
}

// Reads every file whole through the share, `kReaders` files at a time,
// and returns the bytes read.
uintmax_t ReadAll(const std::vector<fs::path>& files) {
  std::atomic<size_t> next{0};
  std::atomic<uintmax_t> bytes{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      std::vector<char> buffer(1 << 20);
      for (size_t i = next++; i < files.size(); i = next++) {
        std::ifstream in(files[i], std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) ||
               in.gcount() > 0)
          bytes += static_cast<uintmax_t>(in.gcount());
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  return bytes;
}

struct Goal {
  const char* name;
  double value;
  double high;  // the value must not exceed it
};

struct Results {
  std::vector<double> link, fillOurs, fillLauncher, fillCp, changedOurs, changedRsync,
      unchangedOurs, unchangedRsync;
};

class Bench {
 public:
  Bench(const Layout& layout, const Programs& programs, const ShareOptions& share)
      : layout_(layout), programs_(programs), share_(share) {}

  void Prepare() {
    std::printf("generating %d files in %d folders in %s\n", kFiles, kFolders,
                layout_.Server().c_str());
    std::fflush(stdout);
    files_ = MakeInstallation(layout_, programs_);
    for (const fs::path& file : files_) bytes_ += fs::file_size(file);
    for (const fs::path& file : files_)
      shared_.push_back(layout_.SharedProgramFolder() /
                        file.lexically_relative(layout_.ServerProgramFolder()));
    // The mirrors of the synchronisations, filled over a share without
    // delays.
    ShareOptions fast = share_;
    fast.roundTripMs = 0;
    fast.gigabits = 0;
    OverShare(fast, [&] { return SyncOurs(layout_.OurMirror()); });
    OverShare(fast, [&] { return SyncRsync(layout_.RsyncMirror()); });
    Check(layout_.OurMirror(), "tavelin-sync");
    Check(layout_.RsyncMirror(), "rsync");
  }

  void Round(int round, Results& results) {
    results.link.push_back(OverShare(share_, [&] {
      uintmax_t read = 0;
      const double seconds = Seconds([&] { read = ReadAll(shared_); });
      if (read != bytes_) throw std::runtime_error("the readers did not get every byte");
      return seconds;
    }));

    // The fills take turns at going first.
    const std::function<void()> fills[] = {
        [&] {
          results.fillOurs.push_back(OverShare(share_, [&] { return SyncOurs(layout_.Target()); }));
          Check(layout_.Target(), "tavelin-sync");
          Empty(layout_.Target());
        },
        [&] {
          results.fillLauncher.push_back(OverShare(share_, [&] { return LauncherFirstStart(); }));
          Check(layout_.Cache(), "the launcher");
          Empty(layout_.Cache());
        },
        [&] {
          results.fillCp.push_back(OverShare(share_, [&] {
            return Seconds([&] {
              Run("cp -a " + Quoted(layout_.SharedProgramFolder()) + " " +
                  Quoted(layout_.Target()));
            });
          }));
          Check(layout_.Target(), "cp -a");
          Empty(layout_.Target());
        },
    };
    for (int i = 0; i < 3; ++i) fills[(round + i) % 3]();

    ChangeFiles(files_, round);
    Synchronisations(round, results.changedOurs, results.changedRsync);
    Synchronisations(round + 1, results.unchangedOurs, results.unchangedRsync);

    std::printf(
        "  link %.2f s; fill: tavelin-sync %.2f s, launcher %.2f s, cp -a %.2f s; "
        "5 %% changed: tavelin-sync %.2f s, rsync %.2f s; unchanged: tavelin-sync %.2f s, "
        "rsync %.2f s\n",
        results.link.back(), results.fillOurs.back(), results.fillLauncher.back(),
        results.fillCp.back(), results.changedOurs.back(), results.changedRsync.back(),
        results.unchangedOurs.back(), results.unchangedRsync.back());
    std::fflush(stdout);
  }

  uintmax_t bytes() const { return bytes_; }

 private:
  // Seconds that `work` reports, run over a freshly mounted share.
  double OverShare(const ShareOptions& options, const std::function<double()>& work) {
    ShareMount share(options, layout_.Mount().string());
    if (!share.Mounted()) throw std::runtime_error("cannot mount the share");
    const double seconds = work();
    if (!share.Unmount()) throw std::runtime_error("the share stays mounted");
    return seconds;
  }

  double SyncOurs(const fs::path& target) {
    return Seconds([&] {
      Run(Quoted(programs_.sync) + " " + Quoted(layout_.SharedProgramFolder()) + " " +
          Quoted(target) + " >/dev/null");
    });
  }

  double SyncRsync(const fs::path& target) {
    return Seconds([&] {
      Run("rsync -a --delete " + Quoted(layout_.SharedProgramFolder()) + "/ " + Quoted(target) +
          "/");
    });
  }

  // The cache folder is missing, so the launcher makes it and fills it
  // anew, then starts the program from it; the time runs until the
  // program's start.
  double LauncherFirstStart() {
    fs::remove(layout_.Record());
    const std::string drives = "S:=" + layout_.Mount().string() +
                               ";L:=" + layout_.Local().string() + ";Z:=/";
    const long long start = NowNs();
    Run("cd " + Quoted(layout_.Mount() / "Tavelin") + " && env TAVELIN_DRIVES=" + Quoted(drives) +
        " QT_QPA_PLATFORM=offscreen HOME=" + Quoted(layout_.Home()) +
        " TAVELIN_RECORD_FILE=" + Quoted(layout_.Record()) +
        " timeout --foreground 300 './Tavelin Zelvat' >/dev/null 2>&1");
    std::string exe;
    const long long started = RecordedStartNs(layout_.Record(), &exe);
    if (started == 0 || exe != (layout_.Cache() / "Tavelin_Zelvat.exe").string())
      throw std::runtime_error("the launcher did not start the cache copy (started: " + exe + ")");
    return (started - start) / 1e9;
  }

  // A synchronisation of each mirror, the two taking turns at going first.
  void Synchronisations(int round, std::vector<double>& ours, std::vector<double>& rsync) {
    const auto runOurs = [&] {
      ours.push_back(OverShare(share_, [&] { return SyncOurs(layout_.OurMirror()); }));
      Check(layout_.OurMirror(), "tavelin-sync");
    };
    const auto runRsync = [&] {
      rsync.push_back(OverShare(share_, [&] { return SyncRsync(layout_.RsyncMirror()); }));
      Check(layout_.RsyncMirror(), "rsync");
    };
    if (round % 2 == 0) {
      runOurs();
      runRsync();
    } else {
      runRsync();
      runOurs();
    }
  }

  void Check(const fs::path& target, const std::string& who) {
    if (!Complete(target, layout_, files_))
      throw std::runtime_error(who + " did not copy the program folder completely");
  }

  const Layout layout_;
  const Programs programs_;
  const ShareOptions share_;
  std::vector<fs::path> files_;   // on the server's disk
  std::vector<fs::path> shared_;  // the same on the share
  uintmax_t bytes_ = 0;
};

double OptionNumber(int argc, char** argv, const std::string& name, double fallback) {
  for (int i = 1; i + 1 < argc; i += 2)
    if (argv[i] == name) return std::atof(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv, 3);
  ShareOptions share;
  share.roundTripMs = OptionNumber(argc, argv, "--round-trip-ms", 0.5);
  share.gigabits = OptionNumber(argc, argv, "--gbit", 1.0);
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  const Programs programs{build / "Tavelin Zelvat", build / "tests" / "tavelin-recording-program",
                          build / "tavelin-sync"};
  for (const fs::path& program : {programs.launcher, programs.recorder, programs.sync}) {
    if (!fs::exists(program)) {
      std::fprintf(stderr, "bench_share: %s missing (build everything first)\n", program.c_str());
      return 2;
    }
  }
  const Layout layout{fs::absolute(options.dir) / "tavelin-bench-share"};
  // A share left by a run that was killed together with its server.
  slowshare::DetachMount(layout.Mount().string());
  if (slowshare::IsMountPoint(layout.Mount().string())) {
    std::fprintf(stderr, "bench_share: %s is still mounted\n", layout.Mount().c_str());
    return 2;
  }
  fs::remove_all(layout.base);
  share.folder = layout.Server().string();
  unsetenv("TAVELIN_DRIVES");  // tavelin-sync: the default map, Z: is /

  Results results;
  Bench bench(layout, programs, share);
  try {
    bench.Prepare();
    std::printf("share: %.2f ms per request, %.2f Gbit/s; %.1f MB in %d files\n", share.roundTripMs,
                share.gigabits, bench.bytes() / 1e6, kFiles + 1);
    for (int round = 0; round < options.rounds; ++round) {
      std::printf("round %d of %d\n", round + 1, options.rounds);
      std::fflush(stdout);
      bench.Round(round, results);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_share: %s\n", e.what());
    return 2;
  }
  fs::remove_all(layout.base);

  const double link = Median(results.link), cp = Median(results.fillCp);
  const double rsyncChanged = Median(results.changedRsync);
  const double rsyncUnchanged = Median(results.unchangedRsync);
  const double bytesTime = share.gigabits > 0 ? bench.bytes() * 8 / (share.gigabits * 1e9) : 0;
  std::printf("\nmedians of %d rounds (seconds)\n", options.rounds);
  std::printf("  link: 64 readers %.3f   (bytes / bandwidth %.3f)\n", link, bytesTime);
  std::printf("  first fill: tavelin-sync %.3f   launcher %.3f   cp -a %.3f\n",
              Median(results.fillOurs), Median(results.fillLauncher), cp);
  std::printf("  5 %% changed: tavelin-sync %.3f   rsync -a --delete %.3f\n",
              Median(results.changedOurs), rsyncChanged);
  std::printf("  unchanged: tavelin-sync %.3f   rsync -a --delete %.3f\n\n",
              Median(results.unchangedOurs), rsyncUnchanged);

  const Goal goals[] = {
      {"first fill, tavelin-sync / cp -a", Median(results.fillOurs) / cp, 0.30},
      {"first fill, launcher's first start / cp -a", Median(results.fillLauncher) / cp, 0.30},
      {"first fill, tavelin-sync / link", Median(results.fillOurs) / link, 2.5},
      {"first fill, launcher's first start / link", Median(results.fillLauncher) / link, 2.5},
      {"5 % changed, tavelin-sync / rsync -a --delete", Median(results.changedOurs) / rsyncChanged,
       0.30},
      {"unchanged, tavelin-sync / rsync -a --delete", Median(results.unchangedOurs) / rsyncUnchanged,
       1.0},
  };
  bool met = true;
  for (const Goal& goal : goals) {
    const bool ok = goal.value > 0 && goal.value <= goal.high;
    met = met && ok;
    std::printf("  %-52s %6.2f   goal <= %-6.2f %s\n", goal.name, goal.value, goal.high,
                ok ? "met" : "MISSED");
  }
  std::printf("  cp -a / link: %.2f\n", cp / link);
  return met ? 0 : 1;
}
