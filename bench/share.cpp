// The cache over a slow share: a program folder of 4,000 files lies on a
// file system that stands in for a share on a school server (bench/share:
// every request waits a round trip, all reads share one link). Two trees of
// the same 4,000 files in mixed sizes (about 230 MB): one in 80 folders,
// one in 480 small folders of 8 or 9 files. Two profiles of the share: LAN
// (0.5 ms a request, 1 Gbit/s) and Wi-Fi (3 ms, 100 Mbit/s). Measured in the
// same run, each the median of several rounds in which the contenders take
// turns at going first, for each tree and profile:
//
//   first fill   build/tavelin-sync into an empty folder / cp -a     goal <= 0.30
//                the launcher's first start with the cache on (the cache
//                folder is made anew and filled by the shell copy), from
//                the launcher's start to the start of the cache copy,
//                / cp -a                                             goal <= 0.30
//                each of them / the link's time for the bytes        goal <= 2.5
//   5 % changed  tavelin-sync after 200 files changed / rsync -a --delete
//                                                                    goal <= 0.30
//                the launcher's update run on its cache (a lock file left
//                over asks for it): from the launcher's start to the start
//                of the cache copy, less the same start without an update
//                in the same round, / rsync -a --delete              goal <= 0.30
//   unchanged    tavelin-sync / rsync -a --delete                   goal <= 0.40
//                the launcher's update run, so measured, / rsync     goal <= 0.40
//   link         the time the link needs for the bytes: every file of the
//                folder read whole through the share by 64 readers at once,
//                nothing written; the folder's bytes / the bandwidth is
//                printed beside it.
//
// The goals of the first fills hold for the LAN profile; over Wi-Fi their
// ratios are printed beside them. The goals of the synchronisations hold
// for both profiles. For each profile besides:
//
//   start        the launcher's start with the cache on and up to date,
//                from the launcher's start to the start of the cache copy,
//                the installation on the share / the same installation on
//                the local disk (its own copy, the same cache), the median
//                of the rounds' pairs         goal <= 1.3 (LAN), <= 2.0 (Wi-Fi)
//
// Every run prints how many requests reached the share, so that a change
// shows in requests as well as in seconds (which vary with the machine's
// load); the start prints them by kind.
//
//   bench_share [--dir FOLDER] [--rounds N] [--start-rounds N] [--tree 80|480]
//               [--profile lan|wifi] [--round-trip-ms MS --gbit GBIT]
//               [--only start|sync]
//               (default: $TMPDIR or /tmp, 3 rounds, 5 start rounds, both
//               trees, both profiles; --round-trip-ms and --gbit give one
//               profile of their own; --only start measures the start alone,
//               --only sync the synchronisations alone)
//
// Every run gets the share freshly mounted: a client that has seen nothing
// of it yet (no names, attributes or file data kept), which is what a first
// fill and the first start of a morning meet, and no run profits from the
// names and attributes that the one before it left in the kernel for 1 s.
// Every fill starts on an empty, synced target. Each fill and
// synchronisation is checked afterwards: every file of the folder in the
// target with its size and stamp; each start is checked to have started the
// cache copy without an update. Prints the times of every round, the
// medians and the ratios with their goals; the exit code is 1 when a goal is
// missed, 2 when something is not built, the share cannot be mounted or a
// run did not do its work.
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
using bench::NowNs;
using bench::Quoted;
using bench::Seconds;
using slowshare::RunCommand;
using slowshare::ShareMount;
using slowshare::ShareOptions;

constexpr int kFiles = 4000;
constexpr int kReaders = 64;

// A profile of the share, with the goal of the start over it.
struct Profile {
  std::string name;
  double roundTripMs;
  double gigabits;
  double startGoal;
  bool copyGoals;  // whether the goals of the copies hold over it
};

const Profile kLan{"LAN", 0.5, 1.0, 1.3, true};
const Profile kWifi{"Wi-Fi", 3.0, 0.1, 2.0, false};

bool Run(const std::string& command) {
  const int code = RunCommand(command);
  if (code != 0) std::fprintf(stderr, "failed (%d): %s\n", code, command.c_str());
  return code == 0;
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
  // The launcher's cache, filled and kept up to date by its update runs,
  // while the first fills use the cache folder.
  fs::path KeptCache() const { return Local() / "Cache des Starters"; }
  // The same installation on the local disk, drive L: as the cache.
  fs::path LocalInstallation() const { return Local() / "Installation" / "Tavelin"; }
};

struct Programs {
  fs::path launcher, recorder, sync;
};

// The installation on the server: the launcher as the package installs it
// (stripped, as an administrator copies it onto the server) with its
// settings (cache on, in L:\), the recording program as the application
// program with its version and its version file, and the generated tree of
// `folders` folders beside it. Returns the tree's files.
std::vector<fs::path> MakeInstallation(const Layout& layout, const Programs& programs,
                                       int folders) {
  const fs::path folder = layout.ServerProgramFolder();
  fs::create_directories(folder);
  fs::create_directories(layout.Local());
  fs::create_directories(layout.Home());
  // The build's launcher carries its debugging sections behind its last
  // loaded part; the page reads around that part would bring them too.
  if (!Run("strip --remove-section=.comment --remove-section=.note -o " +
           Quoted(folder.parent_path() / "Tavelin Zelvat") + " " + Quoted(programs.launcher)))
    throw std::runtime_error("cannot strip the launcher");
  fs::copy_file(programs.recorder, folder / "Tavelin_Zelvat.exe");
  const std::string block = platform::BuildVersionBlock(
      platform::SimpleVersionSpec("2026.1.0.0", {{"InternalName", "Tavelin"}}));
  if (!platform::EmbedVersionBlockInElf((folder / "Tavelin_Zelvat.exe").string(), block))
    throw std::runtime_error("cannot give the program its version");
  std::ofstream(folder.parent_path() / "Tavelin Zelvat.ini", std::ios::binary)
      << "[application]\r\nenv=4\r\nlocalcache=1\r\n\r\n[path]\r\nlocalcache=L:\\\r\n";
  std::ofstream(folder / "tv_version.txt", std::ios::binary) << "2026.1.0\r\n";
  std::vector<fs::path> files = bench::MakeProgramTree(folder, kFiles, folders);
  files.push_back(folder / "tv_version.txt");
  files.push_back(folder / "Tavelin_Zelvat.exe");
  return files;
}

// Changes 5 % of the tree's files on the server's disk, a different 5 % in
// every round: new content of the same size and a stamp 10 s later.
void ChangeFiles(const std::vector<fs::path>& tree, int round) {
  for (size_t i = static_cast<size_t>(round % 20); i < tree.size() - 2; i += 20) {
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
  std::string name;
  double value;
  double high;  // the value must not exceed it
  bool binding = true;  // false: printed beside the goal, not held to it
};

// One kind of run: its seconds and the requests that reached the share.
struct Runs {
  std::vector<double> seconds;
  std::vector<unsigned long> requests;
  double Median() const { return bench::Median(seconds); }
  // The requests of the last run.
  unsigned long Requests() const { return requests.empty() ? 0 : requests.back(); }
};

struct CopyResults {
  Runs link, fillOurs, fillLauncher, fillCp, changedOurs, changedLauncher, changedRsync,
      unchangedOurs, unchangedLauncher, unchangedRsync;
  // The launcher's start without an update, beside each update run, and
  // each update run less it.
  Runs plainStart;
  std::vector<double> changedUpdate, unchangedUpdate;
};

struct StartResults {
  Runs share;
  std::vector<double> local, ratios;  // the local starts, and share / local of each round
  std::string requestsByKind;         // of the last start over the share
};

// printf into a text.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string Requests(unsigned long count) { return std::to_string(count) + " requests"; }

class Bench {
 public:
  Bench(const Layout& layout, const Programs& programs, const ShareOptions& share, int folders,
        bool syncOnly)
      : layout_(layout),
        programs_(programs),
        share_(share),
        folders_(folders),
        syncOnly_(syncOnly) {}

  // With `mirrors`, the mirrors of the synchronisations are filled too.
  void Prepare(bool mirrors) {
    std::printf("generating %d files in %d folders in %s\n", kFiles, folders_,
                layout_.Server().c_str());
    std::fflush(stdout);
    files_ = MakeInstallation(layout_, programs_, folders_);
    for (const fs::path& file : files_) bytes_ += fs::file_size(file);
    for (const fs::path& file : files_)
      shared_.push_back(layout_.SharedProgramFolder() /
                        file.lexically_relative(layout_.ServerProgramFolder()));
    if (!mirrors) return;
    // The mirrors of the synchronisations, filled over a share without
    // delays.
    OverShare(Fast(), [&] { return SyncOurs(layout_.OurMirror()); });
    OverShare(Fast(), [&] { return SyncRsync(layout_.RsyncMirror()); });
    OverShare(Fast(), [&] { return LauncherFirstStart(); });
    Check(layout_.OurMirror(), "tavelin-sync");
    Check(layout_.RsyncMirror(), "rsync");
    Check(layout_.Cache(), "the launcher");
    fs::rename(layout_.Cache(), layout_.KeptCache());
  }

  void Round(int round, const ShareOptions& profile, CopyResults& results) {
    if (!syncOnly_) Fills(round, profile, results);
    ChangeFiles(files_, round);
    Synchronisations(round, profile, results.changedOurs, results.changedLauncher,
                     results.changedRsync, results.plainStart);
    results.changedUpdate.push_back(results.changedLauncher.seconds.back() -
                                    results.plainStart.seconds.back());
    Synchronisations(round + 1, profile, results.unchangedOurs, results.unchangedLauncher,
                     results.unchangedRsync, results.plainStart);
    results.unchangedUpdate.push_back(results.unchangedLauncher.seconds.back() -
                                      results.plainStart.seconds.back());

    const auto shown = [](const Runs& runs) {
      if (runs.seconds.empty()) return std::string("-");
      return Format("%.2f s, %lu requests", runs.seconds.back(), runs.Requests());
    };
    if (!syncOnly_)
      std::printf("  link %s\n  fill: tavelin-sync %s; launcher %s; cp -a %s\n",
                  shown(results.link).c_str(), shown(results.fillOurs).c_str(),
                  shown(results.fillLauncher).c_str(), shown(results.fillCp).c_str());
    std::printf("  5 %% changed: tavelin-sync %s; launcher %s; rsync %s\n"
                "  unchanged: tavelin-sync %s; launcher %s; rsync %s\n"
                "  launcher's start without an update %s\n",
                shown(results.changedOurs).c_str(), shown(results.changedLauncher).c_str(),
                shown(results.changedRsync).c_str(), shown(results.unchangedOurs).c_str(),
                shown(results.unchangedLauncher).c_str(), shown(results.unchangedRsync).c_str(),
                shown(results.plainStart).c_str());
    std::fflush(stdout);
  }

  void Fills(int round, const ShareOptions& profile, CopyResults& results) {
    OverShare(profile, results.link, [&] {
      uintmax_t read = 0;
      const double seconds = Seconds([&] { read = ReadAll(shared_); });
      if (read != bytes_) throw std::runtime_error("the readers did not get every byte");
      return seconds;
    });

    // The fills take turns at going first.
    const std::function<void()> fills[] = {
        [&] {
          OverShare(profile, results.fillOurs, [&] { return SyncOurs(layout_.Target()); });
          Check(layout_.Target(), "tavelin-sync");
          Empty(layout_.Target());
        },
        [&] {
          OverShare(profile, results.fillLauncher, [&] { return LauncherFirstStart(); });
          Check(layout_.Cache(), "the launcher");
          Empty(layout_.Cache());
        },
        [&] {
          OverShare(profile, results.fillCp, [&] {
            return Seconds([&] {
              Run("cp -a " + Quoted(layout_.SharedProgramFolder()) + " " +
                  Quoted(layout_.Target()));
            });
          });
          Check(layout_.Target(), "cp -a");
          Empty(layout_.Target());
        },
    };
    for (int i = 0; i < 3; ++i) fills[(round + i) % 3]();
  }

  // The start with the cache up to date: the cache is filled once by the
  // launcher, and the installation is copied to the local disk whole.
  void PrepareStart() {
    Empty(layout_.Cache());
    OverShare(Fast(), [&] { return LauncherFirstStart(); });
    Check(layout_.Cache(), "the launcher");
    fs::remove_all(layout_.LocalInstallation());
    fs::create_directories(layout_.LocalInstallation().parent_path());
    Run("cp -a " + Quoted(layout_.Server() / "Tavelin") + " " +
        Quoted(layout_.LocalInstallation()));
    updatesBefore_ = UpdatesInProtocol();
  }

  // One pair: the start from the share and from the local disk, taking
  // turns at going first.
  void StartRound(int round, const ShareOptions& profile, StartResults& results) {
    const auto fromShare = [&] {
      ShareMount share(profile, layout_.Mount().string());
      if (!share.Mounted()) throw std::runtime_error("cannot mount the share");
      const double seconds = LauncherStart(layout_.Mount() / "Tavelin");
      if (!share.Unmount()) throw std::runtime_error("the share stays mounted");
      results.share.seconds.push_back(seconds);
      results.share.requests.push_back(share.Requests().Total());
      results.requestsByKind = share.Requests().Describe();
    };
    const auto fromDisk = [&] {
      results.local.push_back(LauncherStart(layout_.LocalInstallation()));
    };
    if (round % 2 == 0) {
      fromShare();
      fromDisk();
    } else {
      fromDisk();
      fromShare();
    }
    if (UpdatesInProtocol() != updatesBefore_)
      throw std::runtime_error("a start with the cache up to date updated the cache");
    results.ratios.push_back(results.share.seconds.back() / results.local.back());
    std::printf("  start: share %.3f s (%s), local disk %.3f s, ratio %.2f\n",
                results.share.seconds.back(), results.requestsByKind.c_str(),
                results.local.back(), results.ratios.back());
    std::fflush(stdout);
  }

  uintmax_t bytes() const { return bytes_; }

 private:
  ShareOptions Fast() const {
    ShareOptions fast = share_;
    fast.roundTripMs = 0;
    fast.gigabits = 0;
    return fast;
  }

  // Seconds that `work` reports, run over a freshly mounted share; the
  // seconds and the requests served go into `runs`.
  double OverShare(const ShareOptions& options, Runs& runs, const std::function<double()>& work) {
    ShareMount share(options, layout_.Mount().string());
    if (!share.Mounted()) throw std::runtime_error("cannot mount the share");
    const double seconds = work();
    if (!share.Unmount()) throw std::runtime_error("the share stays mounted");
    runs.seconds.push_back(seconds);
    runs.requests.push_back(share.Requests().Total());
    return seconds;
  }

  double OverShare(const ShareOptions& options, const std::function<double()>& work) {
    Runs unused;
    return OverShare(options, unused, work);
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

  // Seconds from starting the launcher in `folder` to the start of the
  // cache copy, which it must start.
  double LauncherStart(const fs::path& folder) {
    fs::remove(layout_.Record());
    const std::string drives = "S:=" + layout_.Mount().string() +
                               ";L:=" + layout_.Local().string() + ";Z:=/";
    const long long start = NowNs();
    Run("cd " + Quoted(folder) + " && env TAVELIN_DRIVES=" + Quoted(drives) +
        " QT_QPA_PLATFORM=offscreen HOME=" + Quoted(layout_.Home()) +
        " TAVELIN_RECORD_FILE=" + Quoted(layout_.Record()) +
        " timeout --foreground 300 './Tavelin Zelvat' >/dev/null 2>&1");
    std::string exe;
    const long long started = RecordedStartNs(layout_.Record(), &exe);
    if (started == 0 || exe != (layout_.Cache() / "Tavelin_Zelvat.exe").string())
      throw std::runtime_error("the launcher did not start the cache copy (started: " + exe + ")");
    return (started - start) / 1e9;
  }

  // The cache folder is missing, so the launcher makes it and fills it
  // anew, then starts the program from it; the time runs until the
  // program's start.
  double LauncherFirstStart() { return LauncherStart(layout_.Mount() / "Tavelin"); }

  // How many update reasons the cache's protocol holds.
  int UpdatesInProtocol() const {
    std::ifstream in(layout_.Cache() / "Cache_Protokoll.txt", std::ios::binary);
    std::string line;
    int updates = 0;
    while (std::getline(in, line)) updates += line.rfind("Update notwendig", 0) == 0;
    return updates;
  }

  // A synchronisation of each mirror, the launcher's update run on its
  // cache and its start without an update, taking turns at going first.
  void Synchronisations(int round, const ShareOptions& profile, Runs& ours, Runs& launcher,
                        Runs& rsync, Runs& plainStart) {
    const std::function<void()> runs[] = {
        [&] {
          OverShare(profile, ours, [&] { return SyncOurs(layout_.OurMirror()); });
          Check(layout_.OurMirror(), "tavelin-sync");
        },
        [&] {
          fs::rename(layout_.KeptCache(), layout_.Cache());
          // A lock file left over makes the next start update the cache.
          std::ofstream(layout_.Cache() / "Cache_Sperrdatei_Tavelin_Zelvat.txt") << "Cache abgleichen";
          OverShare(profile, launcher, [&] { return LauncherStart(layout_.Mount() / "Tavelin"); });
          Check(layout_.Cache(), "the launcher's update run");
          fs::rename(layout_.Cache(), layout_.KeptCache());
        },
        [&] {
          OverShare(profile, rsync, [&] { return SyncRsync(layout_.RsyncMirror()); });
          Check(layout_.RsyncMirror(), "rsync");
        },
        [&] {
          fs::rename(layout_.KeptCache(), layout_.Cache());
          const int updates = UpdatesInProtocol();
          OverShare(profile, plainStart,
                    [&] { return LauncherStart(layout_.Mount() / "Tavelin"); });
          if (UpdatesInProtocol() != updates)
            throw std::runtime_error("a start with the cache up to date updated the cache");
          fs::rename(layout_.Cache(), layout_.KeptCache());
        },
    };
    for (int i = 0; i < 4; ++i) runs[(round + i) % 4]();
  }

  void Check(const fs::path& target, const std::string& who) {
    if (!Complete(target, layout_, files_))
      throw std::runtime_error(who + " did not copy the program folder completely");
  }

  const Layout layout_;
  const Programs programs_;
  const ShareOptions share_;
  const int folders_;
  const bool syncOnly_;  // no link and no first fills
  std::vector<fs::path> files_;   // on the server's disk
  std::vector<fs::path> shared_;  // the same on the share
  uintmax_t bytes_ = 0;
  int updatesBefore_ = 0;
};

// The value of `--name VALUE`; `fallback` when it is missing.
std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  for (int i = 1; i + 1 < argc; i += 2)
    if (argv[i] == name) return argv[i + 1];
  return fallback;
}

ShareOptions OptionsOf(const Profile& profile, const std::string& folder) {
  ShareOptions options;
  options.folder = folder;
  options.roundTripMs = profile.roundTripMs;
  options.gigabits = profile.gigabits;
  return options;
}

std::string ProfileText(const Profile& profile) {
  return Format("%s (%.2f ms per request, %.2f Gbit/s)", profile.name.c_str(),
                       profile.roundTripMs, profile.gigabits);
}

// The medians of one tree over one profile, and their goals.
void Summarise(const std::string& what, const Profile& profile, const CopyResults& r,
               uintmax_t bytes, std::vector<Goal>& goals) {
  std::printf("\n%s over %s: medians (seconds), requests of the last run\n", what.c_str(),
              ProfileText(profile).c_str());
  const std::string tag = ", " + what + ", " + profile.name;
  const auto show = [](const char* what, const Runs& ours, const Runs& launcher,
                       const std::vector<double>& update, const Runs& rsync) {
    std::printf("  %s: tavelin-sync %.3f (%s)   launcher %.3f (%s), less its start %.3f"
                "   rsync -a --delete %.3f (%s)\n",
                what, ours.Median(), Requests(ours.Requests()).c_str(), launcher.Median(),
                Requests(launcher.Requests()).c_str(), bench::Median(update), rsync.Median(),
                Requests(rsync.Requests()).c_str());
  };
  show("5 % changed", r.changedOurs, r.changedLauncher, r.changedUpdate, r.changedRsync);
  show("unchanged", r.unchangedOurs, r.unchangedLauncher, r.unchangedUpdate, r.unchangedRsync);
  std::printf("  launcher's start without an update: %.3f (%s)\n", r.plainStart.Median(),
              Requests(r.plainStart.Requests()).c_str());
  goals.push_back({"5 % changed, tavelin-sync / rsync -a --delete" + tag,
                   r.changedOurs.Median() / r.changedRsync.Median(), 0.30});
  goals.push_back({"5 % changed, launcher's update run / rsync -a --delete" + tag,
                   bench::Median(r.changedUpdate) / r.changedRsync.Median(), 0.30});
  goals.push_back({"unchanged, tavelin-sync / rsync -a --delete" + tag,
                   r.unchangedOurs.Median() / r.unchangedRsync.Median(), 0.40});
  goals.push_back({"unchanged, launcher's update run / rsync -a --delete" + tag,
                   bench::Median(r.unchangedUpdate) / r.unchangedRsync.Median(), 0.40});
  // Without the first fills (--only sync) that is all.
  if (r.link.seconds.empty()) return;
  const double link = r.link.Median(), cp = r.fillCp.Median();
  const double bytesTime = profile.gigabits > 0 ? bytes * 8 / (profile.gigabits * 1e9) : 0;
  std::printf("  link: 64 readers %.3f   (bytes / bandwidth %.3f)   %s\n", link, bytesTime,
              Requests(r.link.Requests()).c_str());
  std::printf("  first fill: tavelin-sync %.3f (%s)   launcher %.3f (%s)   cp -a %.3f (%s)\n",
              r.fillOurs.Median(), Requests(r.fillOurs.Requests()).c_str(),
              r.fillLauncher.Median(), Requests(r.fillLauncher.Requests()).c_str(), cp,
              Requests(r.fillCp.Requests()).c_str());
  const bool binding = profile.copyGoals;
  goals.push_back(
      {"first fill, tavelin-sync / cp -a" + tag, r.fillOurs.Median() / cp, 0.30, binding});
  goals.push_back({"first fill, launcher's first start / cp -a" + tag, r.fillLauncher.Median() / cp,
                   0.30, binding});
  goals.push_back(
      {"first fill, tavelin-sync / link" + tag, r.fillOurs.Median() / link, 2.5, binding});
  goals.push_back({"first fill, launcher's first start / link" + tag,
                   r.fillLauncher.Median() / link, 2.5, binding});
  std::printf("  cp -a / link: %.2f\n", cp / link);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv, 3);
  const int startRounds = std::max(1, std::atoi(Option(argc, argv, "--start-rounds", "5").c_str()));
  const std::string treeOption = Option(argc, argv, "--tree", "");
  const std::string profileOption = Option(argc, argv, "--profile", "");
  const std::string only = Option(argc, argv, "--only", "");
  const bool onlyStart = only == "start";
  const bool onlySync = only == "sync";
  if (!only.empty() && !onlyStart && !onlySync) {
    std::fprintf(stderr, "bench_share: --only is start or sync\n");
    return 2;
  }
  std::vector<Profile> profiles;
  const bool ownProfile = !Option(argc, argv, "--round-trip-ms", "").empty() ||
                          !Option(argc, argv, "--gbit", "").empty();
  if (!ownProfile) {
    if (profileOption.empty() || profileOption == "lan") profiles.push_back(kLan);
    if (profileOption.empty() || profileOption == "wifi") profiles.push_back(kWifi);
  } else {
    // A profile of the caller's: the start's goal of the nearer of the two.
    const double roundTrip = std::atof(Option(argc, argv, "--round-trip-ms", "0.5").c_str());
    const double gigabits = std::atof(Option(argc, argv, "--gbit", "1").c_str());
    profiles.push_back({"given", roundTrip, gigabits, roundTrip >= 3 ? 2.0 : 1.3, roundTrip < 3});
  }
  std::vector<int> trees;
  if (treeOption.empty() || treeOption == "80") trees.push_back(80);
  if (treeOption.empty() || treeOption == "480") trees.push_back(480);
  if (profiles.empty() || trees.empty()) {
    std::fprintf(stderr, "bench_share: --profile is lan or wifi, --tree is 80 or 480\n");
    return 2;
  }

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
  unsetenv("TAVELIN_DRIVES");  // tavelin-sync: the default map, Z: is /

  std::vector<Goal> goals;
  try {
    // The start does not depend on the tree: it is measured with the first.
    bool startMeasured = false;
    for (const int folders : trees) {
      fs::remove_all(layout.base);
      const std::string what = std::to_string(folders) + " folders";
      Bench bench(layout, programs, OptionsOf(profiles.front(), layout.Server().string()), folders,
                  onlySync);
      bench.Prepare(!onlyStart);
      std::printf("%.1f MB in %d files, %d folders\n", bench.bytes() / 1e6, kFiles + 2, folders);
      if (!onlyStart) {
        for (const Profile& profile : profiles) {
          CopyResults results;
          const ShareOptions share = OptionsOf(profile, layout.Server().string());
          for (int round = 0; round < options.rounds; ++round) {
            std::printf("%s, %s: round %d of %d\n", what.c_str(), ProfileText(profile).c_str(),
                        round + 1, options.rounds);
            std::fflush(stdout);
            bench.Round(round, share, results);
          }
          Summarise(what, profile, results, bench.bytes(), goals);
        }
      }
      if (startMeasured || onlySync) continue;
      startMeasured = true;
      bench.PrepareStart();
      for (const Profile& profile : profiles) {
        StartResults results;
        const ShareOptions share = OptionsOf(profile, layout.Server().string());
        std::printf("\nstart with the cache up to date over %s, %d rounds\n",
                    ProfileText(profile).c_str(), startRounds);
        for (int round = 0; round < startRounds; ++round) bench.StartRound(round, share, results);
        std::printf("  medians: share %.3f s, local disk %.3f s; requests of the last start: %s\n",
                    results.share.Median(), bench::Median(results.local),
                    results.requestsByKind.c_str());
        goals.push_back({"start, cache up to date, share / local disk, " + profile.name,
                         bench::Median(results.ratios), profile.startGoal});
      }
      if (onlyStart) break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_share: %s\n", e.what());
    return 2;
  }
  fs::remove_all(layout.base);

  std::printf("\n");
  bool met = true;
  for (const Goal& goal : goals) {
    const bool ok = goal.value > 0 && goal.value <= goal.high;
    if (goal.binding) met = met && ok;
    std::printf("  %-66s %6.2f   goal <= %-5.2f %s\n", goal.name.c_str(), goal.value, goal.high,
                !goal.binding ? "(holds for LAN)" : ok ? "met" : "MISSED");
  }
  return met ? 0 : 1;
}
