#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/fsinternal.h"
#include "platform/pathmap.h"

extern char** environ;

namespace platform {

namespace {

ProcessStarter* current = nullptr;

ProcessStarter& LinuxStarter() {
  static ProcessStarter starter;
  return starter;
}

/// The shell's result code for an errno of a failed start.
int ShellCodeFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kSeFileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return kSePathNotFound;
    case ENOEXEC:
      return kSeBadFormat;
    case ENOMEM:
    case EAGAIN:
    case E2BIG:
      return kSeOutOfMemory;
    default:
      return kSeAccessDenied;
  }
}

bool IsFolder(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The folder part of a host path ("/" for a file in the root).
std::string HostParent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/// The full path of a program found in $PATH, if any. Empty entries are
/// skipped: a helper program is never taken from the current folder.
std::optional<std::string> FindInPath(const std::string& name) {
  for (const std::string& folder : fsinternal::SearchPathFolders("/usr/local/bin:/usr/bin:/bin")) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (fsinternal::IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

/// The argument vector for execve; points into `args`.
std::vector<char*> ArgumentVector(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

/// Runs in a freshly forked child with every signal blocked: makes it a
/// process of its own and loads the program, the file open at `programFd`
/// where that is not -1, else the file at the path `program`; on failure
/// writes errno to `report` and ends. Only async-signal-safe calls.
[[noreturn]] void ExecProgram(const char* program, int programFd, char* const* argv, int report) {
  // A session of its own: closing the launcher's terminal does not end it.
  setsid();
  // Handlers of the launcher must not run in the child before the exec
  // replaces them, so signals stay blocked until they are back at their
  // default actions.
  struct sigaction deflt = {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  // An ignored signal stays ignored, as across any exec, except SIGPIPE and
  // SIGCHLD, which libraries of the launcher may ignore for themselves.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0) continue;
    const bool ignored = !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN;
    if (!ignored || sig == SIGPIPE || sig == SIGCHLD) sigaction(sig, &deflt, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The launcher's own descriptors (sockets, open files) are not handed on.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  if (programFd >= 0) {
    execveat(programFd, "", argv, environ, AT_EMPTY_PATH);
    // A script's interpreter reads the script from /dev/fd/<n>, which a
    // descriptor closed on exec no longer offers (the kernel says ENOENT).
    // Only after a first try failed that way is the descriptor handed on:
    // a program that starts on the first try never sees it.
    if (errno == ENOENT && fcntl(programFd, F_SETFD, 0) == 0)
      execveat(programFd, "", argv, environ, AT_EMPTY_PATH);
  } else {
    execve(program, argv, environ);
  }
  const int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

/// Reads what a child reported through the pipe: 0 when its exec
/// succeeded (the pipe closed empty), else the errno of the failure.
int ReadStartReport(int report) {
  int error = 0;
  ssize_t got;
  do {
    got = read(report, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void WaitFor(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

/// Forks with every signal blocked in both processes until the child has
/// reset its handlers. Returns the fork's result with errno kept.
pid_t ForkBlocked() {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = fork();
  if (pid != 0) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
  }
  return pid;
}

/// Starts `program` (the file open at `programFd` unless that is -1) with
/// `args` (args[0] included) as a child of the launcher. Returns 0 and sets
/// `pid` once the program image has been loaded, else the errno of the
/// failed start (the failed child is reaped).
int SpawnChild(const std::string& program, int programFd, const std::vector<std::string>& args,
               pid_t& pid) {
  // Everything the child needs is prepared before forking: between fork and
  // exec only async-signal-safe calls are allowed.
  const std::vector<char*> argv = ArgumentVector(args);
  // The pipe reports a failed exec: its write end closes on a successful
  // exec and carries the errno otherwise.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;

  const pid_t child = ForkBlocked();
  if (child == 0) {
    close(report[0]);
    ExecProgram(program.c_str(), programFd, argv.data(), report[1]);
  }
  const int forkError = errno;
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return forkError;
  }
  const int error = ReadStartReport(report[0]);
  close(report[0]);
  if (error != 0) {
    WaitFor(child);
    return error;
  }
  pid = child;
  return 0;
}

/// Starts `program` like SpawnChild, but through an intermediate child that
/// ends at once, so that it becomes a child of init and is never followed.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  const std::vector<char*> argv = ArgumentVector(args);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;

  const pid_t child = ForkBlocked();
  if (child == 0) {
    close(report[0]);
    const pid_t grandchild = fork();
    if (grandchild == 0) ExecProgram(program.c_str(), -1, argv.data(), report[1]);
    if (grandchild < 0) {
      const int error = errno;
      (void)!write(report[1], &error, sizeof error);
    }
    _exit(0);
  }
  const int forkError = errno;
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return forkError;
  }
  // The intermediate child ends right after its fork; reaping it here
  // leaves no zombie behind.
  WaitFor(child);
  const int error = ReadStartReport(report[0]);
  close(report[0]);
  return error;
}

/// Hands a file or folder to the desktop's opener.
int OpenWithDesktop(const std::string& hostPath) {
  const std::optional<std::string> opener = FindInPath("xdg-open");
  if (!opener) return kSeNoAssociation;
  const int error = SpawnDetached(*opener, {*opener, hostPath});
  return error == 0 ? kSeSuccess : ShellCodeFromErrno(error);
}

bool IsExplorer(const std::string& file) {
  std::string lower;
  for (char c : file) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "explorer" || lower == "explorer.exe";
}

/// The host path of a Windows path to open, or the shell's code for why it
/// cannot be opened.
int ResolveExisting(const std::string& windowsPath, std::string& hostPath, struct stat& st) {
  if (windowsPath.empty()) return kSeFileNotFound;
  const std::optional<std::string> host = ToHostPath(windowsPath);
  if (!host) return kSePathNotFound;
  if (stat(host->c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return IsFolder(HostParent(*host)) ? kSeFileNotFound : kSePathNotFound;
    return ShellCodeFromErrno(error);
  }
  hostPath = *host;
  return 0;
}

/// A file below the guarded cache folder, opened through the folder's held
/// descriptor without following any symbolic link (O_PATH: enough to
/// examine it and to start it); a folder swapped for a link after its check
/// therefore cannot lend its name to another file. 0 with `fd` and `st`
/// filled, else the shell's code for why it cannot be opened.
int OpenGuardedFile(const std::string& hostPath, fsinternal::Fd& fd, struct stat& st) {
  std::string parent, base;
  if (!fsinternal::SplitHost(hostPath, parent, base)) return kSeFileNotFound;
  const fsinternal::Fd folder(fsinternal::OpenHostFolder(parent));
  if (!folder) return errno == ENOENT ? kSePathNotFound : ShellCodeFromErrno(errno);
  fd = fsinternal::Fd(openat(folder.get(), base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || fstat(fd.get(), &st) != 0) return ShellCodeFromErrno(errno);
  // A link in the program's place would lead out of the checked folder.
  if (S_ISLNK(st.st_mode)) return ShellCodeFromErrno(ELOOP);
  return 0;
}

}  // namespace

int ProcessStarter::ShellExecute(const std::string& file, const std::string& parameters) {
  ReapEnded();
  std::string host;
  struct stat st;
  if (IsExplorer(file)) {
    // The file manager shows the folder named by the whole parameter text.
    std::string folder = parameters;
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    const int code = ResolveExisting(folder, host, st);
    return code != 0 ? code : OpenWithDesktop(host);
  }

  // A program below the guarded cache folder is examined and started
  // through what the guarded walk opened, so that no exchange of a folder
  // between the check and the start changes what runs.
  fsinternal::Fd guarded;
  const std::optional<std::string> mapped = file.empty() ? std::nullopt : ToHostPath(file);
  const bool inGuard = mapped && fsinternal::IsGuarded(*mapped);
  if (inGuard) host = *mapped;
  const int code = inGuard ? OpenGuardedFile(host, guarded, st) : ResolveExisting(file, host, st);
  if (code != 0) return code;
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
    std::vector<std::string> args = SplitCommandLine(parameters);
    args.insert(args.begin(), host);
    pid_t pid = 0;
    const int error = SpawnChild(host, guarded.get(), args, pid);
    if (error != 0) return ShellCodeFromErrno(error);
    running_.push_back(pid);
    lastStarted_ = pid;
    lastExit_.reset();
    return kSeSuccess;
  }
  // Documents and folders open in the program the desktop associates with
  // them. The opener cannot pass parameters on, so a file that has
  // parameters to receive (a program without its execute bit, say) is not
  // handed to it: the program would start without its handshake, or a
  // viewer would show it, and the caller would wait for an answer in vain.
  if (!SplitCommandLine(parameters).empty()) return kSeAccessDenied;
  return OpenWithDesktop(host);
}

std::optional<ProgramExit> ProcessStarter::StartedProgramExit() {
  ReapEnded();
  return lastExit_;
}

void ProcessStarter::ReapEnded() {
  for (auto it = running_.begin(); it != running_.end();) {
    int status = 0;
    const pid_t pid = waitpid(*it, &status, WNOHANG);
    if (pid == 0) {
      ++it;
      continue;
    }
    if (pid < 0 && errno == EINTR) continue;
    // A process reaped elsewhere (ECHILD) is forgotten without an exit.
    if (pid == *it && pid == lastStarted_) {
      lastExit_ = WIFSIGNALED(status) ? ProgramExit{true, WTERMSIG(status)}
                                      : ProgramExit{false, WEXITSTATUS(status)};
    }
    it = running_.erase(it);
  }
}

bool LacksExecuteBits(const std::string& file) {
  std::string host;
  struct stat st;
  return ResolveExisting(file, host, st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

ProcessStarter& Processes() { return current ? *current : LinuxStarter(); }

ProcessStarter* SetProcessStarter(ProcessStarter* starter) {
  ProcessStarter* previous = &Processes();
  current = starter;
  return previous;
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = text.size();
  for (;;) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= n) break;

    // A backslash is an ordinary character, so that a quoted Windows folder
    // with its trailing backslash ("S:\Klassen\") stays one argument.
    std::string arg;
    bool quoted = false;
    for (; i < n; ++i) {
      const char c = text[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        arg += c;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform
