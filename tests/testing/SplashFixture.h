// In-process tests of the splash screen: an application object on the
// offscreen platform, a temporary installation, a process starter that
// records instead of starting, a keyboard whose Shift key the test holds,
// and answers to the modal windows that the test expects.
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
#include "testing/ModalAnswer.h"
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
  QWidget* owner = nullptr;  // the window the box belongs to
};

/// Notes every message box of the application as it opens, whether or not a
/// test expected it.
class BoxRecorder : public QObject {
 public:
  explicit BoxRecorder(std::vector<SeenBox>& boxes) : boxes_(boxes) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched))
        boxes_.push_back({box->windowTitle(), box->text(), box->icon(),
                          box->parentWidget() ? box->parentWidget()->window() : nullptr});
    }
    return false;
  }

 private:
  std::vector<SeenBox>& boxes_;
};

/// Answers the splash screen's modal windows the way a user would, each
/// once it is the active modal window, and records every message box that
/// opens, answered or not.
class SplashAnswers {
 public:
  SplashAnswers() {
    // A modal window that no answer takes (a fault under test) is closed
    // after a while and reported, instead of hanging the test.
    watchdog_.setInterval(100);
    QObject::connect(&watchdog_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal != stuck_) {
        stuck_ = modal;
        stuckTicks_ = 0;
      } else if (++stuckTicks_ >= 100) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        unexpected_.push_back(QString::fromLatin1(modal->metaObject()->className()) + ": " +
                              (box ? box->text() : modal->windowTitle()));
        stuckTicks_ = 0;
        modal->close();
      }
    });
    watchdog_.start();
  }

  /// The next message box: `then` runs on it (by default it presses the
  /// box's default button).
  void AnswerBox(std::function<void(QMessageBox*)> then = {}) {
    Add("QMessageBox", [then](QWidget* window) {
      auto* box = static_cast<QMessageBox*>(window);
      if (then) then(box);
      else if (box->defaultButton()) box->defaultButton()->click();
      else box->close();
    });
  }

  /// The program choice: choose an edition and press OK.
  void ChooseEdition(bool mavro) {
    Add("TdlgSetup", [this, mavro](QWidget* window) {
      ++choices_;
      auto* radio = window->findChild<QRadioButton*>(mavro ? "radProgrammMavro" : "radProgrammKipa");
      ASSERT_NE(radio, nullptr);
      radio->setChecked(true);
      ClickButton(window, "btnOK");
    });
  }

  /// A dialog of class `className`: cancel it with Esc.
  void Cancel(const char* className) {
    Add(className, [this, className](QWidget* window) {
      if (std::string(className) == "TdlgSetup") ++choices_;
      PressKey(window, Qt::Key_Escape);
    });
  }

  /// Whether every expected window came and was answered.
  bool Done() const {
    for (const auto& answer : answers_)
      if (!answer->answered()) return false;
    return true;
  }
  /// Every message box that opened, in order.
  const std::vector<SeenBox>& boxes() const { return boxes_; }
  /// How often the program choice was shown and answered.
  int choices() const { return choices_; }
  /// Modal windows that stayed open with no answer for them.
  const std::vector<QString>& unexpected() const { return unexpected_; }

 private:
  void Add(const char* className, std::function<void(QWidget*)> answer) {
    answers_.push_back(std::make_unique<ModalAnswer>(className, std::move(answer)));
  }

  std::vector<std::unique_ptr<ModalAnswer>> answers_;
  std::vector<SeenBox> boxes_;
  BoxRecorder recorder_{boxes_};
  std::vector<QString> unexpected_;
  int choices_ = 0;
  QTimer watchdog_;
  QWidget* stuck_ = nullptr;
  int stuckTicks_ = 0;
};

/// The fixture of the splash screen's tests.
class SplashTest : public GuiTest {
 protected:
  static constexpr const char* kLauncher = "C:\\Schule\\Tavelin Zelvat";
  static constexpr const char* kCacheFolder = "C:\\Lokal\\Tavelin Zelvat Cache\\";

  void SetUp() override {
    InstallQtMessageBoxes();
    previousKeyboard_ = platform::SetKeyboard(&keyboard_);
  }

  void TearDown() override {
    splash_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GuiTest::TearDown();
    EXPECT_TRUE(answerer_.Done()) << "an expected modal window never opened";
    for (const QString& window : answerer_.unexpected())
      ADD_FAILURE() << "modal window left unanswered: " << window.toStdString();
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
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", env_.MakePrivateDir("run").c_str()};
  WatchedStarter starter_;
  FakeKeyboard keyboard_;
  platform::Keyboard* previousKeyboard_ = nullptr;
  SplashAnswers answerer_;
  std::unique_ptr<Installation> inst_;
  std::unique_ptr<TfrmMainFormSplashScreen> splash_;
};

}  // namespace testing_support
