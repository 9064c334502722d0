#include "testing/SambaShare.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace testing_support {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kShareName = "tavelin";

// The full path of a program from the system's folders, empty when none
// holds it.
std::string FindProgram(const std::string& name) {
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin",
                             "/usr/local/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Waits at most `ms` for a child to end; true when it ended. With `reap`
// the child is reaped, else it stays a zombie, so that its process id (and
// the id of its process group) cannot go to another process meanwhile.
bool WaitForExit(pid_t pid, int ms, bool reap = true) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    siginfo_t info{};
    const int done = waitid(P_PID, static_cast<id_t>(pid), &info,
                            WEXITED | WNOHANG | (reap ? 0 : WNOWAIT));
    if ((done == 0 && info.si_pid == pid) || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Ends a process group whose leader is our child: `first`, then SIGKILL
// when it has not ended within `ms`; children that outlived the leader,
// still in its group, are killed before the leader is reaped.
void EndGroup(pid_t leader, int first, int ms) {
  if (leader <= 0) return;
  kill(-leader, SIGCONT);
  kill(-leader, first);
  if (!WaitForExit(leader, ms, false)) kill(-leader, SIGKILL);
  WaitForExit(leader, 10000, false);
  kill(-leader, SIGKILL);
  WaitForExit(leader, 10000);
}

// Whether `folder` is a mount point of this process's mount namespace.
bool IsMountPoint(const std::string& folder) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.find(" " + folder + " ") != std::string::npos) return true;
  return false;
}

// Starts `argv` in the network namespace `netns` as the leader of a process
// group of its own, with `env` as its whole environment and its output
// appended to `log`. The child dies with the test process. Returns its pid,
// or 0 when it could not be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log, int netns) {
  // Everything the child needs is made before the fork: a test process may
  // have threads, so the child only makes system calls until it executes.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (setns(netns, CLONE_NEWNET) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  close(out);
  close(in);
  return pid > 0 ? pid : 0;
}

}  // namespace

std::string SambaShare::SkipReason() {
  if (geteuid() != 0) return "needs root";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse is missing";
  return {};
}

SambaShare::SambaShare() = default;

SambaShare::~SambaShare() { Stop(); }

std::string SambaShare::ServerFolder(const std::string& relative) const {
  return dir_.host(relative.empty() ? "server" : "server/" + relative);
}

std::string SambaShare::Mounted(const std::string& relative) const {
  const std::string share = dir_.host("mnt/127.0.0.1/") + kShareName;
  return relative.empty() ? share : share + "/" + relative;
}

std::string SambaShare::Start() {
  if (FindProgram("smbd").empty()) return "smbd is missing (scripts/setup installs samba)";
  if (FindProgram("smbnetfs").empty()) return "smbnetfs is missing (scripts/setup installs it)";
  for (const char* folder : {"server", "mnt", "home/.smb", "log", "state/lock", "state/state",
                             "state/cache", "state/private", "state/pid", "state/ncalrpc"})
    dir_.MakeDir(folder);

  // The namespace: a child that unshares its network, brings up the
  // loopback interface and then waits until its pipe closes, which happens
  // at the latest when the test process ends.
  int ready[2];
  int keep[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(keep, O_CLOEXEC) != 0) return "pipe failed";
  holder_ = fork();
  if (holder_ == 0) {
    close(ready[0]);
    close(keep[1]);
    char result = 'k';
    if (unshare(CLONE_NEWNET) != 0) {
      result = 'u';
    } else {
      const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      struct ifreq request {};
      std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
      if (sock < 0 || ioctl(sock, SIOCGIFFLAGS, &request) != 0) {
        result = 'l';
      } else {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        if (ioctl(sock, SIOCSIFFLAGS, &request) != 0) result = 'l';
      }
    }
    if (write(ready[1], &result, 1) != 1) _exit(1);
    char byte;
    while (read(keep[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(keep[0]);
  holderPipe_ = keep[1];
  char result = 0;
  const bool answered = holder_ > 0 && read(ready[0], &result, 1) == 1;
  close(ready[0]);
  if (!answered) return "the namespace could not be made";
  if (result == 'u') return "unshare(CLONE_NEWNET) failed";
  if (result == 'l') return "the loopback interface could not be brought up";
  netns_ = open(("/proc/" + std::to_string(holder_) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
  if (netns_ < 0) return "the namespace could not be opened";

  // The server: only the loopback interface, its state below the test's
  // folder, one read-only share that guests read as root (the test's
  // folders belong to root and are private).
  const std::string state = dir_.host("state/");
  std::ofstream(dir_.host("smb.conf"))
      << "[global]\n"
         "  server role = standalone server\n"
         "  workgroup = TAVELINTEST\n"
         "  netbios name = TESTSERVER\n"
         "  smb ports = 445\n"
         "  interfaces = lo\n"
         "  bind interfaces only = yes\n"
         "  disable netbios = yes\n"
         "  lock directory = " << state << "lock\n"
      << "  state directory = " << state << "state\n"
      << "  cache directory = " << state << "cache\n"
      << "  private dir = " << state << "private\n"
      << "  pid directory = " << state << "pid\n"
      << "  ncalrpc dir = " << state << "ncalrpc\n"
      << "  log file = " << dir_.host("log/smbd.log") << "\n"
      << "  map to guest = Bad User\n"
         "  guest account = root\n"
         "  load printers = no\n"
         "  printing = bsd\n"
         "  printcap name = /dev/null\n"
         "  disable spoolss = yes\n"
         "[" << kShareName << "]\n"
      << "  path = " << ServerFolder() << "\n"
      << "  read only = yes\n"
         "  guest ok = yes\n";
  if (std::string error = StartServer(); !error.empty()) return error;

  return StartClient();
}

std::string SambaShare::StartClient() {
  // The client: guest access, configured in a home of the test's own
  // (smbnetfs refuses a configuration that others may read).
  const std::string home = dir_.host("home");
  const std::string config = home + "/.smb/smbnetfs.conf";
  std::ofstream(config) << "auth \"guest\" \"\"\n";
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
  const std::string mountPoint = dir_.host("mnt");
  smbnetfs_ = Spawn({FindProgram("smbnetfs"), mountPoint, "-f", "-o", "smb_query_browsers=false"},
                    {"HOME=" + home, "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"},
                    dir_.host("log/smbnetfs.log"), netns_);
  if (smbnetfs_ == 0) return "smbnetfs could not be started";
  clientKilled_ = false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!IsMountPoint(mountPoint)) {
    if (waitpid(smbnetfs_, nullptr, WNOHANG) == smbnetfs_) {
      smbnetfs_ = 0;
      return "smbnetfs ended before it mounted:\n" + Logs();
    }
    if (Clock::now() > deadline) return "smbnetfs did not mount within 20 s:\n" + Logs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  mounted_ = true;
  if (!WaitUntilReachable(30000)) return "the share cannot be listed through the mount:\n" + Logs();
  return {};
}

void SambaShare::KillClient() {
  if (smbnetfs_ <= 0) return;
  clientKilled_ = true;
  EndGroup(smbnetfs_, SIGKILL, 10000);
  smbnetfs_ = 0;
  // Without its daemon the mount only answers "not connected"; it goes at
  // once, also while a request is still being given up.
  if (mounted_) umount2(dir_.host("mnt").c_str(), MNT_DETACH);
  mounted_ = false;
}

std::string SambaShare::RestartClient() { return StartClient(); }

std::string SambaShare::StartServer() {
  smbd_ = Spawn({FindProgram("smbd"), "--foreground", "--no-process-group", "--debug-stdout",
                 "--debuglevel=1", "--configfile=" + dir_.host("smb.conf")},
                {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"},
                dir_.host("log/smbd.out"), netns_);
  return smbd_ == 0 ? "smbd could not be started" : "";
}

void SambaShare::Pause() const {
  if (smbd_ > 0) kill(-smbd_, SIGSTOP);
}

void SambaShare::Resume() const {
  if (smbd_ > 0) kill(-smbd_, SIGCONT);
}

void SambaShare::KillServer() {
  if (smbd_ <= 0) return;
  kill(-smbd_, SIGKILL);
  WaitForExit(smbd_, 10000);
  smbd_ = 0;
}

std::string SambaShare::RestartServer() {
  if (std::string error = StartServer(); !error.empty()) return error;
  if (clientKilled_) return StartClient();
  // The client reconnects at its next request once the server answers.
  if (!WaitUntilReachable(30000)) return "the share is not reachable again:\n" + Logs();
  return {};
}

bool SambaShare::WaitUntilReachable(int ms) const {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    std::error_code ec;
    fs::directory_iterator it(Mounted(), ec);
    if (!ec) return true;
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::string SambaShare::Logs() const {
  std::string text;
  for (const char* name : {"log/smbd.out", "log/smbd.log", "log/smbnetfs.log"}) {
    std::ifstream in(dir_.host(name));
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.size() > 4000) content = "..." + content.substr(content.size() - 4000);
    text += std::string("--- ") + name + "\n" + content;
  }
  return text;
}

void SambaShare::Stop() {
  // A stopped server would hold up the client's last requests.
  Resume();
  if (mounted_) {
    const std::string mountPoint = dir_.host("mnt");
    if (umount2(mountPoint.c_str(), 0) != 0) umount2(mountPoint.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  EndGroup(smbnetfs_, SIGTERM, 5000);
  smbnetfs_ = 0;
  EndGroup(smbd_, SIGKILL, 10000);
  smbd_ = 0;
  if (holderPipe_ >= 0) close(holderPipe_);
  holderPipe_ = -1;
  if (holder_ > 0 && !WaitForExit(holder_, 5000)) {
    kill(holder_, SIGKILL);
    WaitForExit(holder_, 5000);
  }
  holder_ = 0;
  if (netns_ >= 0) close(netns_);
  netns_ = -1;
}

}  // namespace testing_support
