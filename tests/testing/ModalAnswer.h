// Answering modal windows in GUI tests, as a user would: a timer waits until
// the window is the active modal widget, then clicks or types into it.
//
//   testing_support::ModalAnswer answer("TdlgSetup", [](QWidget* dialog) {
//     testing_support::PressKey(dialog, Qt::Key_Escape);
//   });
//   EXPECT_EQ(ChooseProgram(), -1);
//   EXPECT_TRUE(answer.answered());
#pragma once

#include <QApplication>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

class QTimer;

namespace testing_support {

class ModalAnswer {
 public:
  /// Starts waiting for a modal widget whose class is or inherits
  /// `className` ("QMessageBox", "TdlgSetup"); `answer` runs on it once.
  /// Several answers may wait at once, each for its own class.
  ModalAnswer(const char* className, std::function<void(QWidget*)> answer);
  /// Stops waiting.
  ~ModalAnswer();
  ModalAnswer(const ModalAnswer&) = delete;
  ModalAnswer& operator=(const ModalAnswer&) = delete;

  /// Whether the window came and was answered.
  bool answered() const { return *answered_; }

 private:
  std::unique_ptr<QTimer> timer_;
  std::shared_ptr<bool> answered_;
};

/// Types a key (with modifiers) into the widget of `window` that has the
/// keyboard focus, or into the window itself when none has.
void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

/// Clicks the child button with the object name `name` with the mouse;
/// a test failure when there is none.
void ClickButton(QWidget* window, const char* name);

/// A test with a QApplication on the offscreen platform, made for the test
/// suite; every test must end with no top-level window left.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void TearDown() override;
};

}  // namespace testing_support
