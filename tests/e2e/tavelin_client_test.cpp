// The header-only client that started programs use to answer the launch
// handshake, against the launcher's receiving end.
#include "tools/tavelin_client.h"  // first: the header must stand on its own

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/windowmessages.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::MessageWindow;
using platform::WindowMessage;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class TavelinClientTest : public testing::Test {
 protected:
  TavelinClientTest() : runtime_("XDG_RUNTIME_DIR", temp_.path().c_str()) {}

  static std::string Hwnd(const MessageWindow& window) {
    return "/HWND:" + std::to_string(window.Handle());
  }

  TempDir temp_;
  ScopedEnv runtime_;
};

TEST_F(TavelinClientTest, FindsTheSwitchesAndSendsTheCloseMessage) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  const std::string handle = std::to_string(window.Handle());
  // The argument lists a started program sees, as the launcher builds them.
  const std::vector<std::vector<std::string>> delivered = {
      {"/HWND:" + handle, "/WMSG:49321"},
      {"report.txt -x", "/STARTEXE:Z:\\srv\\Tavelin Zelvat", "/HWND:" + handle, "/WMSG:49321"},
      {"/hwnd:" + handle, "/wmsg:49321"},
      {"/WMSG:49321", "/Hwnd:" + handle},
      // Passed-on parameters come first; the launcher's own switches count.
      {"/HWND:5", "/WMSG:1", "/HWND:" + handle, "/WMSG:49321"},
  };
  for (const auto& arguments : delivered) {
    EXPECT_TRUE(tavelin_client::SendCloseMessage(arguments)) << arguments.front();
    EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{49321, 0, 0}}))
        << arguments.front();
  }

  // main's argc and argv: the program name is no argument.
  std::string program = "/WMSG:1", hwnd = "/HWND:" + handle, wmsg = "/WMSG:60046";
  char* argv[] = {program.data(), hwnd.data(), wmsg.data(), nullptr};
  EXPECT_TRUE(tavelin_client::SendCloseMessage(3, argv));
  EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{60046, 0, 0}}));
}

TEST_F(TavelinClientTest, MissingOrBadSwitchesSendNothing) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  const std::string handle = std::to_string(window.Handle());
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"/HWND:" + handle},
      {"/WMSG:49321"},
      {"/HWND:" + handle, "/WMSG:"},
      {"/HWND:" + handle, "/WMSG:0xC0A9"},
      {"/HWND:" + handle, "/WMSG:-1"},
      {"/HWND:" + handle, "/WMSG:4294967296"},
      {"/HWND: " + handle, "/WMSG:49321"},
      {"/HWND=" + handle, "/WMSG:49321"},
      {"HWND:" + handle, "/WMSG:49321"},
      {"\"/HWND:" + handle + "\"", "/WMSG:49321"},
      // The last one counts, also when it is broken.
      {"/HWND:" + handle, "/WMSG:49321", "/HWND:x"},
  };
  for (const auto& arguments : refused) {
    std::string joined;
    for (const std::string& a : arguments) joined += a + "|";
    EXPECT_FALSE(tavelin_client::SendCloseMessage(arguments)) << joined;
  }
  EXPECT_TRUE(window.TakeMessages().empty());
}

TEST_F(TavelinClientTest, UsesTheLaunchersFolder) {
  for (const char* runtime : {"set", "unset", "empty"}) {
    SCOPED_TRACE(runtime);
    ScopedEnv env("XDG_RUNTIME_DIR", std::string(runtime) == "set" ? temp_.path().c_str()
                                     : std::string(runtime) == "empty" ? ""
                                                                        : nullptr);
    EXPECT_EQ(tavelin_client::SocketFolder(), platform::MessageFolderPath());
    MessageWindow window;
    ASSERT_GE(window.Descriptor(), 0);
    EXPECT_TRUE(tavelin_client::PostMessage(window.Handle(), 7));
    EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{7, 0, 0}}));
  }
}

// The runtime folder counts only where it is an absolute path of a private
// folder of the user that leaves room for the socket paths; launcher and
// programs agree on the folder in every case.
TEST_F(TavelinClientTest, TheRuntimeFolderCountsOnlyWhenItIsUsable) {
  const std::string fallback = "/tmp/tavelin-" + std::to_string(geteuid());
  const std::string base = temp_.path().string();
  const std::string open = base + "/offen";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  std::string deep = base + "/";
  deep += std::string(99 - deep.size(), 'x');
  fs::create_directory(deep);
  fs::permissions(deep, fs::perms::owner_all);
  std::string fits = base + "/";
  fits += std::string(107 - 24 - 1 - fits.size(), 'y');
  fs::create_directory(fits);
  fs::permissions(fits, fs::perms::owner_all);
  // A socket path holds at most 107 bytes; "/tavelin/4294967295.sock" takes
  // 24 of them, leaving 83 for the runtime folder.
  const auto privateFolderOf = [&](size_t length, char fill) {
    std::string folder = base + "/";
    folder += std::string(length - folder.size(), fill);
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return folder;
  };
  const std::string longest = privateFolderOf(83, 'l');
  const std::string tooLong = privateFolderOf(84, 'z');
  fs::create_directory(base + "/privat");
  fs::permissions(base + "/privat", fs::perms::owner_all);
  // Relative names below are taken from a private folder of the user, so
  // that being relative is all that is wrong with them.
  const fs::path before = fs::current_path();
  fs::current_path(base);
  const struct {
    std::string runtime;
    std::string folder;
  } cases[] = {
      {base, base + "/tavelin"},
      {fits, fits + "/tavelin"},
      {longest, longest + "/tavelin"},
      {tooLong, fallback},
      {".", fallback},
      {"privat", fallback},
      {"relative/run", fallback},
      {base + "/fehlt", fallback},
      {open, fallback},
      {deep, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.runtime);
    ScopedEnv env("XDG_RUNTIME_DIR", c.runtime.c_str());
    EXPECT_EQ(platform::MessageFolderPath(), c.folder);
    EXPECT_EQ(tavelin_client::SocketFolder(), c.folder);
  }
  fs::current_path(before);

  // In the longest folder taken, the longest socket path still works.
  ScopedEnv env("XDG_RUNTIME_DIR", longest.c_str());
  MessageWindow window(4294967295u);
  ASSERT_EQ(window.SocketPath(), longest + "/tavelin/4294967295.sock") << window.Failure();
  EXPECT_TRUE(tavelin_client::PostMessage(window.Handle(), 7));
  EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{7, 0, 0}}));
}

// A flooded queue is retried for up to two seconds and reported as full;
// "no such launcher" means there is no socket.
TEST_F(TavelinClientTest, AFullQueueIsToldApartFromAMissingLauncher) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  const auto fill = [&] {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, window.SocketPath().c_str(), sizeof address.sun_path - 1);
    while (sendto(fd, "1 0 0", 5, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 5) {
    }
    close(fd);
  };
  fill();
  std::thread reader([&] {
    // Room for one more datagram, so that the sender's own one is the
    // last in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char byte[64];
    recv(window.Descriptor(), byte, sizeof byte, 0);
  });
  EXPECT_EQ(tavelin_client::Deliver(window.Handle(), 7), tavelin_client::kDelivered);
  reader.join();
  const std::vector<WindowMessage> queued = window.TakeMessages();
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(queued.back(), (WindowMessage{7, 0, 0}));
  fill();
  EXPECT_EQ(tavelin_client::Deliver(window.Handle(), 7), tavelin_client::kQueueFull);
  EXPECT_EQ(tavelin_client::Deliver(window.Handle() ^ 1, 7), tavelin_client::kNoSuchLauncher);
  EXPECT_EQ(tavelin_client::DeliverCloseMessage({"/HWND:1"}), tavelin_client::kNoHandshake);
}

TEST_F(TavelinClientTest, NoLauncherOrForeignFolderIsNoDelivery) {
  uint32_t handle;
  {
    MessageWindow window;
    handle = window.Handle();
  }
  EXPECT_FALSE(tavelin_client::PostMessage(handle, 7));

  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  fs::permissions(platform::MessageFolderPath(), fs::perms::others_exec, fs::perm_options::add);
  EXPECT_FALSE(tavelin_client::PostMessage(window.Handle(), 7));
  fs::permissions(platform::MessageFolderPath(), fs::perms::others_exec, fs::perm_options::remove);
  EXPECT_TRUE(tavelin_client::PostMessage(window.Handle(), 7));
}

}  // namespace
