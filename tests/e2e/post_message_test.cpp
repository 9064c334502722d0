// tavelin-post-message as a script calls it to close a splash window: exit
// codes, the message that arrives, and the hint for wrong arguments.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windowmessages.h"
#include "testing/LauncherRun.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::MessageWindow;
using platform::WindowMessage;
using testing_support::ProgramRun;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const QString kTool = QStringLiteral(TAVELIN_BUILD_DIR "/tavelin-post-message");

class PostMessageToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { testing_support::EnsureCoreApplication(); }

  PostMessageToolTest() : runtime_("XDG_RUNTIME_DIR", temp_.path().c_str()) {}

  void SetUp() override {
    ASSERT_TRUE(fs::exists(kTool.toStdString())) << "build tavelin-post-message first";
  }

  static ProgramRun Tool(const QStringList& arguments) {
    return testing_support::RunProgram(kTool, arguments, QProcessEnvironment::systemEnvironment());
  }

  TempDir temp_;
  ScopedEnv runtime_;
};

TEST_F(PostMessageToolTest, DeliversTheMessageToTheWindow) {
  MessageWindow window;
  ASSERT_GE(window.Descriptor(), 0);
  const ProgramRun run = Tool({QString::number(window.Handle()), "49321"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(window.TakeMessages(), (std::vector<WindowMessage>{{49321, 0, 0}}));

  // The largest numbers pass unchanged.
  MessageWindow large(4294967295u);
  ASSERT_EQ(large.Handle(), 4294967295u);
  EXPECT_EQ(Tool({"4294967295", "4294967295"}).exitCode, 0);
  EXPECT_EQ(large.TakeMessages(), (std::vector<WindowMessage>{{4294967295u, 0, 0}}));
}

TEST_F(PostMessageToolTest, NoSuchLauncherGivesOne) {
  uint32_t handle;
  {
    MessageWindow window;
    handle = window.Handle();
  }
  const ProgramRun run = Tool({QString::number(handle), "49321"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no launcher"), std::string::npos) << run.err;
}

TEST_F(PostMessageToolTest, WrongArgumentsGiveTwoAndTheHint) {
  MessageWindow window;
  const QString handle = QString::number(window.Handle());
  const std::vector<QStringList> cases = {
      {},
      {handle},
      {handle, "49321", "0"},
      {"abc", "49321"},
      {handle, "0xC0A9"},
      {handle, "-1"},
      {handle, "+49321"},
      {handle, ""},
      {handle, " 49321"},
      {handle, "49321 "},
      {handle, "4294967296"},
      {"4294967296", "49321"},
      {handle, "99999999999999999999999"},
  };
  for (const QStringList& arguments : cases) {
    const ProgramRun run = Tool(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.join('|').toStdString();
    EXPECT_NE(run.err.find("\nTry 'tavelin-post-message --help' for more information.\n"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(window.TakeMessages().empty());
}

}  // namespace
