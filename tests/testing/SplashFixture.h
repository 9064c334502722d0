// In-process tests of the splash screen: an application object on the
// offscreen platform, a temporary installation, a process starter that
// records instead of starting, a keyboard whose Shift key the test holds,
// and a helper that answers modal windows the way a user would.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/mStartedProgram.h"
#include "forms/QtMessageBox.h"
#include "forms/mTfrmMainFormSplashScreen.h"
#include "platform/keyboard.h"
#include "platform/windowmessages.h"
#include "support/uDialogs.h"
#include "testing/Installation.h"
#include "testing/RecordingStarter.h"
#include "testing/TempDir.h"

namespace testing_support {

/// A keyboard whose Shift key the test holds down or lets go.
class FakeKeyboard : public platform::Keyboard {
 public:
  bool ShiftHeld() override { return shift; }
  bool shift = false;
};

/// A recording starter that also counts how often the launcher asked
/// whether the started program has ended.
class WatchedStarter : public RecordingStarter {
 public:
  std::optional<platform::ProgramExit> StartedProgramExit() override {
    ++polls;
    return RecordingStarter::StartedProgramExit();
  }
  int polls = 0;
};

/// Processes events until `condition` holds; false when it still does not
/// after a generous while (a test that fails, not a measured time).
inline bool WaitFor(const std::function<bool()>& condition) {
  QDeadlineTimer deadline(10000);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

/// A message box as the user saw it.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

/// Answers modal windows from a timer while the code under test runs their
/// message loops. Each step is offered the active modal window until it
/// returns true (it has answered it); a modal window that no step expects is
/// recorded and rejected, so that a test never hangs.
class ModalAnswerer {
 public:
  using Step = std::function<bool(QWidget*)>;

  ModalAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  /// Adds a step for the next modal window.
  void Then(Step step) { steps_.push_back(std::move(step)); }

  /// The next modal window is a message box: record it and press `button`.
  void AnswerBox(QMessageBox::StandardButton button = QMessageBox::Ok) {
    Then([this, button](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      if (!box) return false;
      Record(box);
      QAbstractButton* pressed = box->button(button);
      if (!pressed) pressed = box->defaultButton();
      if (!pressed && !box->buttons().isEmpty()) pressed = box->buttons().first();
      if (pressed) pressed->click();
      return true;
    });
  }

  /// The next modal window is the program choice: choose an edition and OK.
  void ChooseEdition(bool mavro) {
    Then([this, mavro](QWidget* window) {
      if (window->objectName() != QLatin1String("dlgSetup")) return false;
      ++choices_;
      auto* radio = window->findChild<QRadioButton*>(mavro ? "radProgrammMavro" : "radProgrammKipa");
      auto* ok = window->findChild<QPushButton*>("btnOK");
      if (!radio || !ok) return false;
      radio->setChecked(true);
      ok->click();
      return true;
    });
  }

  /// The next modal window is a dialog named `name`: cancel it (Esc).
  void Cancel(const char* name) {
    Then([this, name](QWidget* window) {
      auto* dialog = qobject_cast<QDialog*>(window);
      if (!dialog || window->objectName() != QLatin1String(name)) return false;
      if (window->objectName() == QLatin1String("dlgSetup")) ++choices_;
      dialog->reject();
      return true;
    });
  }

  /// Whether every step has run.
  bool Done() const { return steps_.empty(); }
  const std::vector<SeenBox>& boxes() const { return boxes_; }
  /// Modal windows that no step expected.
  const std::vector<QString>& unexpected() const { return unexpected_; }
  /// How often the program choice was shown and answered.
  int choices() const { return choices_; }

  void Record(QMessageBox* box) {
    boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
  }

 private:
  void Tick() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window || busy_) return;
    busy_ = true;
    if (steps_.empty()) {
      auto* box = qobject_cast<QMessageBox*>(window);
      unexpected_.push_back(window->objectName() + ": " + (box ? box->text() : window->windowTitle()));
      if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
    } else {
      // Take the step off first: answering may open the next window, whose
      // loop calls Tick again.
      Step step = steps_.front();
      steps_.pop_front();
      if (!step(window)) steps_.push_front(step);
    }
    busy_ = false;
  }

  QTimer timer_;
  std::deque<Step> steps_;
  std::vector<SeenBox> boxes_;
  std::vector<QString> unexpected_;
  int choices_ = 0;
  bool busy_ = false;
};

/// The fixture of the splash screen's tests.
class SplashTest : public testing::Test {
 protected:
  static constexpr const char* kLauncher = "C:\\Schule\\Tavelin Zelvat";
  static constexpr const char* kCacheFolder = "C:\\Lokal\\Tavelin Zelvat Cache\\";

  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "splash_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
    InstallQtMessageBoxes();
  }

  void SetUp() override { previousKeyboard_ = platform::SetKeyboard(&keyboard_); }

  void TearDown() override {
    splash_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_TRUE(answerer_.Done()) << "an expected modal window never opened";
    for (const QString& window : answerer_.unexpected())
      ADD_FAILURE() << "unexpected modal window: " << window.toStdString();
    platform::SetKeyboard(previousKeyboard_);
    StartedProgramPath.clear();
    StartedProgramParameters.clear();
    SetApplicationTitle("");
  }

  /// A temporary installation with the given parameters and a settings file
  /// that puts the cache folder into C:\Lokal.
  Installation& Install(const std::vector<std::string>& args = {}) {
    splash_.reset();
    inst_ = std::make_unique<Installation>(args);
    inst_->AddFile("Tavelin Zelvat.ini", "[path]\r\nlocalcache=C:\\Lokal\r\n");
    return *inst_;
  }

  /// Creates the splash screen (without showing it).
  TfrmMainFormSplashScreen& Create() {
    splash_ = std::make_unique<TfrmMainFormSplashScreen>();
    return *splash_;
  }

  /// Creates and shows the splash screen and runs its start sequence as its
  /// first activation does.
  TfrmMainFormSplashScreen& Start() {
    if (!splash_) Create();
    splash_->show();
    splash_->FormActivate();
    return *splash_;
  }

  /// Sends the close message to the splash screen as a started program does.
  void SendCloseMessage(uint32_t message = CloseMessageId) {
    ASSERT_EQ(platform::PostWindowMessage(splash_->WindowHandle(), message),
              platform::PostResult::kDelivered);
  }

  template <typename T>
  T* Child(const char* name) const {
    T* child = splash_->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QLabel* Label(const char* name) const { return Child<QLabel>(name); }
  QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }
  QAction* Action(const char* name) const { return Child<QAction>(name); }
  QTimer* BreakTimer() const { return Child<QTimer>("advTimerBreak"); }
  QMenu* Menu() const { return Child<QMenu>("popMenu"); }
  std::string Status() const { return Label("labStatus")->text().toStdString(); }

  /// The handshake pieces this window passes: " /HWND:<handle> /WMSG:<id>"
  /// without the leading blank.
  std::string HandshakeTail() const {
    return "/HWND:" + std::to_string(splash_->WindowHandle()) +
           " /WMSG:" + std::to_string(CloseMessageId);
  }

  /// A text with CR LF line breaks as a Qt widget shows it.
  static QString Shown(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
  }

  /// The Windows path of the cache copy of the Zelvat program.
  static std::string CacheCopy() { return std::string(kCacheFolder) + "Tavelin_Zelvat.exe"; }

  TempDir env_;
  ScopedEnv home_{"HOME", env_.MakeDir("home").c_str()};
  ScopedEnv dataHome_{"XDG_DATA_HOME", env_.MakeDir("home/.local/share").c_str()};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", env_.MakeDir("home/.config").c_str()};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", env_.MakeDir("run").c_str()};
  WatchedStarter starter_;
  FakeKeyboard keyboard_;
  platform::Keyboard* previousKeyboard_ = nullptr;
  ModalAnswerer answerer_;
  std::unique_ptr<Installation> inst_;
  std::unique_ptr<TfrmMainFormSplashScreen> splash_;
};

}  // namespace testing_support
