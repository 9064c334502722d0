// The header-only client that started programs use to answer the launch
// handshake, against the launcher's receiving end.
#include "tools/tavelin_client.h"  // first: the header must stand on its own

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
