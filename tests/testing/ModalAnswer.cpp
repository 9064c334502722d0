/*
 * Answers modal windows from a timer, which keeps firing inside the window's own event loop while
 * the test's call is blocked there. PressKey and ClickButton are meant for use within such an
 * answer, and GuiTest supplies the QApplication that both need.
 */
#include "testing/ModalAnswer.h"

#include <QAbstractButton>
#include <QTest>
#include <QTimer>

namespace testing_support {

namespace {

QApplication* application = nullptr;

// A test whose window never comes, or never is what the answer waits for,
// fails after this long instead of hanging in the window's modal loop.
constexpr int kTickMs = 10;
// 30000 ms at 10 ms a tick gives 3000 ticks.
constexpr int kGiveUpTicks = 30000 / kTickMs;

}  // namespace

ModalAnswer::ModalAnswer(const char* className, std::function<void(QWidget*)> answer)
    : timer_(std::make_unique<QTimer>()), answered_(std::make_shared<bool>(false)) {
  timer_->setInterval(kTickMs);
  QTimer* timer = timer_.get();
  QObject::connect(timer, &QTimer::timeout,
                   [timer, className, answer = std::move(answer), answered = answered_,
                    ticks = 0]() mutable {
                     QWidget* modal = QApplication::activeModalWidget();
                     if (modal && modal->isVisible() && modal->inherits(className)) {
                       // Stopped before the answer runs, since an answer that opens another event
                       // loop would otherwise be called again by the next tick.
                       timer->stop();
                       *answered = true;
                       answer(modal);
                     } else if (++ticks >= kGiveUpTicks) {
                       timer->stop();
                       ADD_FAILURE() << "no modal " << className << " to answer";
                       // Closing the window that is in the way lets its modal loop return, so the
                       // test can go on to fail.
                       if (modal) modal->close();
                     }
                   });
  timer_->start();
}

// Defined here because unique_ptr needs the complete QTimer, which the header only declares.
ModalAnswer::~ModalAnswer() = default;

void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, key, modifiers);
}

void ClickButton(QWidget* window, const char* name) {
  auto* button = window->findChild<QAbstractButton*>(name);
  ASSERT_NE(button, nullptr) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

void GuiTest::SetUpTestSuite() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "tavelin_gui_test";
  static char* argv[] = {name, nullptr};
  application = new QApplication(argc, argv);
}

void GuiTest::TearDownTestSuite() {
  delete application;
  // Cleared so that a later suite's teardown cannot delete it twice.
  application = nullptr;
}

void GuiTest::TearDown() { EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()); }

}  // namespace testing_support
