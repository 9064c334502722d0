/*
 * Tests window messages sent between processes as datagrams on Unix sockets. A name is hashed to a
 * message number, PostWindowMessage sends three decimal numbers to the socket file named after the
 * window's handle, and MessageWindow owns that socket and returns the parsed messages from
 * TakeMessages. The first part checks hash and parser alone; the rest uses real sockets, child
 * processes and signals. The socket folder comes from XDG_RUNTIME_DIR, which the fixture points to
 * a temporary folder before a window is made.
 */
#include "platform/windowmessages.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempDir.h"

namespace platform {
// Has to be in the namespace of WindowMessage, where the test library finds it by argument lookup;
// failures then show the three numbers.
void PrintTo(const WindowMessage& m, std::ostream* os) {
  *os << "{" << m.message << ", " << m.wParam << ", " << m.lParam << "}";
}
}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::MessageWindow;
using platform::PostResult;
using platform::PostWindowMessage;
using platform::WindowMessage;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// ---- Registered messages ----------------------------------------------------

TEST(RegisterWindowMessage, IsAFixedHashInTheRegisteredRange) {
  // FNV-1a of the name with A-Z lower-cased, reduced to 0xC000..0xFFFF: the
  // same in every process, whatever was registered before.
  EXPECT_EQ(platform::RegisterWindowMessage("tv.splashscreen.close_1"), 0xEA8Eu);
  EXPECT_EQ(platform::RegisterWindowMessage("tv.splashscreen.close_4242"), 0xEA2Bu);
  EXPECT_EQ(platform::RegisterWindowMessage("TV.SplashScreen.Close_4242"), 0xEA2Bu);
  EXPECT_EQ(platform::RegisterWindowMessage("tv.splashscreen.close_4242"),
            platform::RegisterWindowMessage("tv.splashscreen.close_4242"));

  // Inputs at the edges of the hash: no bytes at all, a long name, bytes outside ASCII and a NUL
  // in the middle, which needs the explicit length of 10.
  const std::vector<std::string> names = {
      "", "a", "tv.splashscreen.close_0", "tv.splashscreen.close_4294967295",
      std::string(1000, 'x'), "\xC3\xA4\xC3\xB6\xC3\xBC", std::string("nul\0inside", 10)};
  for (const std::string& name : names) {
    const uint32_t id = platform::RegisterWindowMessage(name);
    EXPECT_GE(id, 0xC000u) << name;
    EXPECT_LE(id, 0xFFFFu) << name;
  }
}

TEST(RegisterWindowMessage, DifferentHandlesUsuallyGiveDifferentMessages) {
  // 100 names form 4950 pairs, so about 0.3 collisions are expected among 16384 numbers. The hash
  // is fixed, so the result is the same on each run.
  std::set<uint32_t> ids;
  for (uint32_t handle = 1; handle <= 100; ++handle)
    ids.insert(platform::RegisterWindowMessage("tv.splashscreen.close_" + std::to_string(handle)));
  // 100 names in 16384 numbers: a few collisions at most.
  EXPECT_GE(ids.size(), 95u);
}

// ---- Datagram text ------------------------------------------------------------

struct ParseCase {
  const char* name;
  // A std::string rather than a C string, so that a row can contain a NUL byte.
  std::string text;
  bool valid;
  // Compared only for valid rows; the others leave it at zeros.
  WindowMessage expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseWindowMessageTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseWindowMessageTable, Parses) {
  const std::optional<WindowMessage> parsed = platform::ParseWindowMessage(GetParam().text);
  // Stops at a wrong verdict, so the comparison below runs just for texts that should parse and
  // did.
  ASSERT_EQ(parsed.has_value(), GetParam().valid) << GetParam().text;
  if (parsed) {
    EXPECT_EQ(*parsed, GetParam().expected);
  }
}

// The accepted form is strict: three decimal fields, one blank between them, nothing before or
// after, and a minus for the last field only. The longest text without extra zeros has 10 + 1 + 20
// + 1 + 20 = 52 characters. "1 0 " with 48 zeros is exactly 52 and passes; with 49 zeros it is one
// too long, although the value is still 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWindowMessageTable,
    testing::Values(
        ParseCase{"Plain", "49321 0 0", true, {49321, 0, 0}},
        ParseCase{"Largest", "4294967295 18446744073709551615 9223372036854775807", true,
                  {4294967295u, UINT64_MAX, INT64_MAX}},
        ParseCase{"NegativeLParam", "1 2 -3", true, {1, 2, -3}},
        ParseCase{"SmallestLParam", "1 2 -9223372036854775808", true, {1, 2, INT64_MIN}},
        ParseCase{"LeadingZeros", "049321 00 00", true, {49321, 0, 0}},
        ParseCase{"Empty", "", false, {}},
        ParseCase{"TwoFields", "49321 0", false, {}},
        ParseCase{"FourFields", "49321 0 0 0", false, {}},
        ParseCase{"DoubleBlank", "49321  0 0", false, {}},
        ParseCase{"LeadingBlank", " 49321 0 0", false, {}},
        ParseCase{"TrailingBlank", "49321 0 0 ", false, {}},
        ParseCase{"TrailingNewline", "49321 0 0\n", false, {}},
        ParseCase{"TrailingNul", std::string("49321 0 0\0", 10), false, {}},
        ParseCase{"Tab", "49321\t0 0", false, {}},
        ParseCase{"Letters", "close 0 0", false, {}},
        ParseCase{"Hex", "0xC0A9 0 0", false, {}},
        ParseCase{"PlusSign", "+49321 0 0", false, {}},
        ParseCase{"NegativeMessage", "-1 0 0", false, {}},
        ParseCase{"NegativeWParam", "1 -1 0", false, {}},
        ParseCase{"LoneMinus", "1 0 -", false, {}},
        ParseCase{"MessageOverflow", "4294967296 0 0", false, {}},
        ParseCase{"WParamOverflow", "1 18446744073709551616 0", false, {}},
        ParseCase{"LParamOverflow", "1 0 9223372036854775808", false, {}},
        ParseCase{"LParamUnderflow", "1 0 -9223372036854775809", false, {}},
        ParseCase{"LongestWithZeros", "1 0 " + std::string(48, '0'), true, {1, 0, 0}},
        ParseCase{"TooLongWithZeros", "1 0 " + std::string(49, '0'), false, {}},
        ParseCase{"HugeNumber", "1 0 " + std::string(60, '9'), false, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// ---- Sockets -------------------------------------------------------------------

/// A socket folder of its own for each test: $XDG_RUNTIME_DIR points into a
/// temporary folder.
class MessageWindowTest : public testing::Test {
 protected:
  // The variable is set before the folder exists, which is fine because no window reads it until
  // the test body runs. The permissions are set explicitly, since those of a new folder depend on
  // the umask.
  MessageWindowTest() : runtime_("XDG_RUNTIME_DIR", temp_.host("run").c_str()) {
    fs::create_directory(temp_.host("run"));
    fs::permissions(temp_.host("run"), fs::perms::owner_all);
  }

  // Names the folder without creating it; a test that needs it before the first window has to
  // create it.
  std::string Folder() const { return temp_.host("run/tavelin"); }
  std::string SocketOf(uint32_t handle) const {
    return Folder() + "/" + std::to_string(handle) + ".sock";
  }

  // The structure starts zeroed and the copy leaves the last byte alone, so the path is terminated
  // at any length; a longer path would be cut.
  static sockaddr_un Address(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }

  /// Sends one datagram of raw bytes to a socket file; true when queued.
  static bool SendRaw(const std::string& path, const std::string& bytes) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un address = Address(path);
    // A datagram is sent whole or not at all, so comparing the size is enough. An empty one
    // returns 0 and counts as sent.
    const bool sent = sendto(fd, bytes.data(), bytes.size(), 0,
                             reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
                      static_cast<ssize_t>(bytes.size());
    close(fd);
    return sent;
  }

  /// Leaves a socket file behind as a launcher killed with SIGKILL does.
  static void LeaveStaleSocket(const std::string& path) {
    // Closing a bound socket does not remove its file. What stays is a path of type socket with no
    // reader behind it.
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un address = Address(path);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(fs::is_socket(path));
  }

  // Must be declared before runtime_: members are built in this order, and the value for the
  // variable is taken from temp_. Destruction runs the other way round, so the variable is reset
  // before the folder goes.
  TempDir temp_;
  ScopedEnv runtime_;
};

TEST_F(MessageWindowTest, AMessageArrivesWithItsNumbers) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  EXPECT_NE(window.Handle(), 0u);
  EXPECT_EQ(window.SocketPath(), SocketOf(window.Handle()));
  EXPECT_TRUE(fs::is_socket(SocketOf(window.Handle())));
  // The mask keeps the ordinary permission bits; the folder must be open to its owner and to
  // nobody else.
  EXPECT_EQ(fs::status(Folder()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(window.TakeMessages().empty());

  EXPECT_EQ(PostWindowMessage(window.Handle(), 49321, 7, -5), PostResult::kDelivered);
  // The text a program in any language writes.
  ASSERT_TRUE(SendRaw(SocketOf(window.Handle()), "49321 0 0"));
  // Messages come out in the order sent, whether PostWindowMessage or a plain socket write
  // produced them.
  const std::vector<WindowMessage> expected = {{49321, 7, -5}, {49321, 0, 0}};
  EXPECT_EQ(window.TakeMessages(), expected);
  EXPECT_TRUE(window.TakeMessages().empty());
}

TEST_F(MessageWindowTest, TheSocketIsNonBlockingAndNotInherited) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  // The two flags are read with different commands: close-on-exec belongs to the descriptor,
  // non-blocking to the open socket. Without the latter, reading an empty queue would wait.
  EXPECT_NE(fcntl(window.Descriptor(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(fcntl(window.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(MessageWindowTest, TwoWindowsHaveTheirOwnHandlesAndSockets) {
  MessageWindow first;
  MessageWindow second;
  EXPECT_NE(first.Handle(), second.Handle());
  EXPECT_NE(first.SocketPath(), second.SocketPath());
  EXPECT_EQ(PostWindowMessage(second.Handle(), 2), PostResult::kDelivered);
  EXPECT_TRUE(first.TakeMessages().empty());
  EXPECT_EQ(second.TakeMessages().size(), 1u);
}

TEST_F(MessageWindowTest, ADestroyedWindowLeavesNoSocket) {
  uint32_t handle;
  {
    MessageWindow window;
    handle = window.Handle();
    ASSERT_TRUE(fs::is_socket(SocketOf(handle)));
  }
  // symlink_status does not follow links, so even a dangling link at this path would count as
  // something left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketOf(handle))));
  EXPECT_EQ(PostWindowMessage(handle, 49321), PostResult::kNoSuchWindow);
}

TEST_F(MessageWindowTest, AStaleSocketIsReplacedALiveOneNeverTaken) {
  fs::create_directory(Folder());
  // Set explicitly because a folder open to others is refused, and the umask could leave it so.
  fs::permissions(Folder(), fs::perms::owner_all);
  LeaveStaleSocket(SocketOf(777));
  LeaveStaleSocket(SocketOf(778));
  // The socket file exists but nobody reads from it, which must look the same to a sender as no
  // file at all.
  EXPECT_EQ(PostWindowMessage(777, 1), PostResult::kNoSuchWindow);

  MessageWindow first(777);
  EXPECT_EQ(first.Handle(), 777u);
  // Stale sockets of other handles are cleared away as well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketOf(778))));
  // The requested handle now belongs to a live window, so the second one has to settle for another
  // number and still get a working socket.
  MessageWindow second(777);
  EXPECT_NE(second.Handle(), 777u);
  ASSERT_GE(second.Descriptor(), 0);

  // Shows that the second window did not take over the path: the message still reaches the first.
  EXPECT_EQ(PostWindowMessage(777, 5), PostResult::kDelivered);
  EXPECT_EQ(first.TakeMessages(), (std::vector<WindowMessage>{{5, 0, 0}}));
  EXPECT_TRUE(second.TakeMessages().empty());
}

TEST_F(MessageWindowTest, MalformedDatagramsChangeNothing) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  const std::string path = window.SocketPath();
  // The last text is more than a size check: cut to the parser's limit it would read as 1 0 0, so
  // a receiver has to notice that a datagram was longer than its buffer. All of these wait in the
  // queue until TakeMessages below, and SendRaw would block if it were full.
  for (const std::string& garbage :
       {std::string(""), std::string("49321"), std::string("49321 0 0\n"), std::string("x y z"),
        std::string("4294967296 0 0"), std::string(5000, '7'),
        std::string("49321 0 0") + std::string(100, ' '), "1 0 " + std::string(100, '0')})
    ASSERT_TRUE(SendRaw(path, garbage));
  // A valid datagram behind the bad ones proves that reading goes on past them.
  ASSERT_TRUE(SendRaw(path, "3 2 1"));
  EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{3, 2, 1}}));
}

TEST_F(MessageWindowTest, DescriptorsSentAlongAreClosed) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  // Listing the folder opens a descriptor of its own, which is included in both counts and so
  // cancels out.
  const auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = openDescriptors();

  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  const sockaddr_un address = Address(window.SocketPath());
  // Standard input and output are merely convenient open descriptors. The kernel gives the
  // receiver new duplicates, which would stay open if it ignored them.
  const int passed[2] = {0, 1};
  char text[] = "8 0 0";
  // Five bytes, without the NUL that ends the array; the parser would reject the text with it.
  iovec part = {text, 5};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof passed)] = {};
  msghdr header = {};
  header.msg_name = const_cast<sockaddr_un*>(&address);
  header.msg_namelen = sizeof address;
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  // The control buffer and its length must be set first, because CMSG_FIRSTHDR returns null when
  // the length is too small for a header.
  cmsghdr* c = CMSG_FIRSTHDR(&header);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserved in the buffer.
  c->cmsg_len = CMSG_LEN(sizeof passed);
  std::memcpy(CMSG_DATA(c), passed, sizeof passed);
  ASSERT_EQ(sendmsg(fd, &header, 0), 5);
  close(fd);

  EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{8, 0, 0}}));
  // The sending socket is closed by now, so a higher count could come only from received
  // descriptors. The message itself is still accepted.
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(MessageWindowTest, DatagramsOfAnotherUserAreDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  const sockaddr_un address = Address(window.SocketPath());

  // The child connects while it may still reach the socket, then becomes
  // user nobody and sends: only the credentials tell it apart.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves by _exit on each path, so the window's destructor does not run in it and
    // remove the parent's socket. The different exit codes tell which step failed.
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(10);
    // The group is changed first; once the user id is given up, the process may no longer change
    // its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(11);
    _exit(send(fd, "49321 0 0", 9, 0) == 9 ? 0 : 13);
  }
  int status = 0;
  // Waiting here ensures that the foreign datagram is queued before the parent's own, so its
  // absence from the result means it was dropped rather than late.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(PostWindowMessage(window.Handle(), 4), PostResult::kDelivered);
  EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{4, 0, 0}}));
}

TEST_F(MessageWindowTest, AFolderThatIsNotTheUsersOwnIsRefused) {
  const std::string elsewhere = temp_.MakeDir("elsewhere");
  // The link's target has permissions that would be accepted, so that case can fail only because
  // the folder is a link.
  fs::permissions(elsewhere, fs::perms::owner_all);
  const struct {
    const char* name;
    std::function<void()> prepare;
  } cases[] = {
      {"group readable",
       [&] {
         fs::create_directory(Folder());
         fs::permissions(Folder(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec);
       }},
      {"open to all",
       [&] {
         fs::create_directory(Folder());
         fs::permissions(Folder(), fs::perms::all);
       }},
      {"another owner",
       [&] {
         fs::create_directory(Folder());
         fs::permissions(Folder(), fs::perms::owner_all);
         ASSERT_EQ(chown(Folder().c_str(), 65534, 65534), 0) << "needs root";
       }},
      {"symbolic link", [&] { fs::create_directory_symlink(elsewhere, Folder()); }},
      {"file", [&] { temp_.Write("run/tavelin", "not a folder"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. For a symbolic link this removes the link, not the
    // folder it points to.
    fs::remove_all(Folder());
    c.prepare();
    EXPECT_EQ(platform::UsableMessageFolder(), std::nullopt);
    MessageWindow window;
    // A window without a socket is still a valid object: it has a handle that is not 0, returns no
    // messages and leaves the refused place untouched.
    EXPECT_EQ(window.Descriptor(), -1);
    EXPECT_TRUE(window.SocketPath().empty());
    EXPECT_NE(window.Handle(), 0u);
    EXPECT_TRUE(window.TakeMessages().empty());
    EXPECT_EQ(PostWindowMessage(window.Handle(), 1), PostResult::kNoSuchWindow);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // Looks at the path itself, so the link and the plain file skip this check; the link's target
    // was checked above.
    if (fs::is_directory(fs::symlink_status(Folder()))) {
      EXPECT_TRUE(fs::is_empty(Folder()));
    }
  }
}

TEST_F(MessageWindowTest, TheFolderFallsBackToTmpWithoutRuntimeFolder) {
  const std::string fallback = "/tmp/tavelin-" + std::to_string(geteuid());
  {
    // Unset and empty must behave alike. Each override ends with its block, so the last check sees
    // the fixture's folder again.
    ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(platform::MessageFolderPath(), fallback);
  }
  {
    ScopedEnv empty("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(platform::MessageFolderPath(), fallback);
  }
  EXPECT_EQ(platform::MessageFolderPath(), Folder());
}

/// Fills a window's receive queue with datagrams until it takes no more.
void FillQueue(const std::string& socketPath) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  int sent = 0;
  // MSG_DONTWAIT turns a full queue into an error, which ends the loop; a blocking send would hang
  // here. errno is examined before any other system call can change it.
  while (sendto(fd, "1 0 0", 5, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                sizeof address) == 5)
    ++sent;
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
  EXPECT_GT(sent, 0);
  close(fd);
}

// Other programs of the user may flood a launcher's socket: a sender waits
// for room for a while and says so when the queue stayed full.
TEST_F(MessageWindowTest, AFullQueueIsRetriedThenReportedAsFull) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  FillQueue(window.SocketPath());
  std::thread reader([&] {
    // Room for one more datagram, so that the sender's own one is the
    // last in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char byte[64];
    // One recv call removes one whole datagram, which frees exactly one place.
    recv(window.Descriptor(), byte, sizeof byte, 0);
  });
  // Runs while the queue is still full: delivery succeeds only if the sender keeps trying until
  // the thread has made room.
  EXPECT_EQ(PostWindowMessage(window.Handle(), 49321), PostResult::kDelivered);
  // Joining first keeps the thread and TakeMessages from reading the same socket at once.
  reader.join();
  const std::vector<WindowMessage> queued = window.TakeMessages();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued.back(), (WindowMessage{49321, 0, 0}));

  // TakeMessages emptied the queue, so it is filled again. This time nobody reads, and the sender
  // must give up in the end.
  FillQueue(window.SocketPath());
  EXPECT_EQ(PostWindowMessage(window.Handle(), 49321), PostResult::kQueueFull);
}

TEST_F(MessageWindowTest, AWindowWithoutSocketSaysWhy) {
  temp_.Write("run/tavelin", "not a folder");
  MessageWindow window;
  EXPECT_EQ(window.Descriptor(), -1);
  // The text has to name the folder in quotes, so that the user can tell which path is in the way.
  EXPECT_NE(window.Failure().find("'" + Folder() + "'"), std::string::npos) << window.Failure();
  fs::remove(Folder());
  MessageWindow fine;
  EXPECT_GE(fine.Descriptor(), 0);
  EXPECT_EQ(fine.Failure(), "");
}

/// Runs a MessageWindow in a child process, ends the child with `signal` and
/// returns the socket path it had; the child's wait status goes to `status`.
std::string SocketOfKilledChild(int signal, int& status) {
  // The pipe carries the child's socket path and also serves as a signal: once the path arrives,
  // the window exists and the child can be killed.
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    MessageWindow window;
    const std::string path = window.SocketPath();
    // The NUL is sent along to mark the end for the parent, as the write end stays open while the
    // child waits.
    if (write(report[1], path.c_str(), path.size() + 1) < 0) _exit(1);
    // The child never leaves this loop, so the window's destructor does not run; if the file
    // disappears, the signal handling removed it.
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, a child that dies early causes an end of file
  // here instead of an endless wait. The result is then an empty path, which the callers check.
  close(report[1]);
  char path[256] = {};
  size_t got = 0;
  while (got < sizeof path - 1) {
    const ssize_t n = read(report[0], path + got, sizeof path - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (path[got - 1] == '\0') break;
  }
  close(report[0]);
  kill(child, signal);
  // After this the child is gone, so callers see the final state of the socket file.
  waitpid(child, &status, 0);
  return path;
}

TEST_F(MessageWindowTest, TerminationSignalsRemoveTheSocket) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    int status = 0;
    const std::string path = SocketOfKilledChild(sig, status);
    ASSERT_FALSE(path.empty());
    // The process still ends as the signal says.
    EXPECT_TRUE(WIFSIGNALED(status));
    // Cleaning up must not swallow the signal: a parent process should see the same cause of death
    // as without a handler.
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
  }
}

TEST_F(MessageWindowTest, TheNextWindowClearsWhatAKilledLauncherLeft) {
  int status = 0;
  // SIGKILL cannot be caught, so the child has no chance to clean up and its socket file stays.
  const std::string path = SocketOfKilledChild(SIGKILL, status);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(fs::is_socket(path));
  // Creating a window is all it takes: the constructor clears dead sockets of other handles from
  // the folder.
  MessageWindow window;
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
}

}  // namespace
