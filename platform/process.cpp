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

/// The full path of a program found in $PATH, if any.
std::optional<std::string> FindInPath(const std::string& name) {
  const char* env = std::getenv("PATH");
  const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

/// Starts `program` with `args` (args[0] included) as a process of its own:
/// a double fork leaves it a child of init, so the launcher never has to
/// reap it and it runs on after the launcher ends. Returns 0 once the
/// program image has been loaded, else the errno of the failed start.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  // Everything the children need is prepared before forking: between fork
  // and exec only async-signal-safe calls are allowed.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The pipe reports a failed exec: its write end closes on a successful
  // exec and carries the errno otherwise.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;

  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (child == 0) {
    close(report[0]);
    const pid_t grandchild = fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
      }
      _exit(0);
    }
    // A session of its own: closing the launcher's terminal does not end it.
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    // The launcher's own descriptors (sockets, open files) are not handed on.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execve(program.c_str(), argv.data(), environ);
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }

  close(report[1]);
  // The intermediate child ends right after its fork; reaping it here
  // leaves no zombie behind.
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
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

}  // namespace

int ProcessStarter::ShellExecute(const std::string& file, const std::string& parameters) {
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

  const int code = ResolveExisting(file, host, st);
  if (code != 0) return code;
  if (S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
    std::vector<std::string> args = SplitCommandLine(parameters);
    args.insert(args.begin(), host);
    const int error = SpawnDetached(host, args);
    return error == 0 ? kSeSuccess : ShellCodeFromErrno(error);
  }
  // Documents and folders open in the program the desktop associates with
  // them; the parameters are meant for a program and are not passed on.
  return OpenWithDesktop(host);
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

    std::string arg;
    bool quoted = false;
    while (i < n) {
      size_t backslashes = 0;
      while (i < n && text[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && text[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < n && text[i + 1] == '"') {
          // A doubled quote inside quotes is one literal quote; the quoted
          // part goes on.
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      // Backslashes not followed by a quote are taken literally.
      arg.append(backslashes, '\\');
      if (i >= n || (!quoted && (text[i] == ' ' || text[i] == '\t'))) break;
      arg += text[i++];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace platform
