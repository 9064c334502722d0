// Qt message boxes: the buttons the flags ask for, the button chosen, and
// the owner they belong to. Answered by a timer on the offscreen platform.
#include "forms/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "support/uDialogs.h"
#include "testing/MessageBoxAnswer.h"
#include "testing/ModalAnswer.h"

namespace {

using testing_support::ClickButton;
using testing_support::MessageBoxAnswer;
using testing_support::PressKey;
using Button = QMessageBox::StandardButton;

class QtMessageBoxTest : public testing_support::GuiTest {
 protected:
  static void SetUpTestSuite() {
    GuiTest::SetUpTestSuite();
    InstallQtMessageBoxes();
  }
  static void TearDownTestSuite() {
    SetMessageBoxPresenter(nullptr);
    GuiTest::TearDownTestSuite();
  }
  void TearDown() override {
    SetMessageBoxOwner(nullptr);
    GuiTest::TearDown();
  }
};

// One button type with a default-button flag: the buttons shown with their
// texts, the default button and what Return gives, a button to click with
// the identifier it returns, and what Escape returns (0: Escape does
// nothing, the box waits for a button).
struct ButtonCase {
  const char* name;
  uint32_t flags;
  std::vector<std::pair<Button, QString>> shown;
  Button defaultButton;
  int defaultId;
  Button click;
  int clickId;
  int escapeId;
};
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ButtonTable : public QtMessageBoxTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonTable, ShowsTheButtonsAndReturnsTheOneChosen) {
  const ButtonCase& c = GetParam();
  {
    MessageBoxAnswer answer({ClickButton(c.click)});
    EXPECT_EQ(ShowMessageBox("Frage", c.flags | kMbIconQuestion, "Titel"), c.clickId);
    ASSERT_TRUE(answer.Seen());
    EXPECT_FALSE(answer.ClosedByForce());
    std::vector<std::pair<Button, QString>> shown = answer.Box().buttons;
    for (const auto& expected : c.shown)
      EXPECT_EQ(std::count(shown.begin(), shown.end(), expected), 1)
          << expected.second.toStdString();
    EXPECT_EQ(shown.size(), c.shown.size());
    EXPECT_EQ(answer.Box().defaultButton, c.defaultButton);
    EXPECT_EQ(answer.Box().icon, QMessageBox::Question);
  }
  {
    // Escape, then a click for the box that Escape does not close.
    MessageBoxAnswer answer({PressKey(Qt::Key_Escape), ClickButton(c.click)});
    EXPECT_EQ(ShowMessageBox("Frage", c.flags, "Titel"), c.escapeId ? c.escapeId : c.clickId);
    EXPECT_EQ(answer.StepsApplied(), c.escapeId ? 1 : 2);
    EXPECT_FALSE(answer.ClosedByForce());
  }
  {
    // Return presses the default button.
    MessageBoxAnswer answer({PressKey(Qt::Key_Return)});
    EXPECT_EQ(ShowMessageBox("Frage", c.flags, "Titel"), c.defaultId);
    EXPECT_FALSE(answer.ClosedByForce());
  }
}

const QString kOk = "OK";
const QString kCancel = "Abbrechen";

INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonTable,
    testing::Values(
        ButtonCase{"Ok", kMbOk, {{QMessageBox::Ok, kOk}}, QMessageBox::Ok, kIdOk, QMessageBox::Ok,
                   kIdOk, kIdOk},
        ButtonCase{"OkWithDefaultBeyondItsButtons", kMbOk | kMbDefButton2,
                   {{QMessageBox::Ok, kOk}}, QMessageBox::Ok, kIdOk, QMessageBox::Ok, kIdOk, kIdOk},
        ButtonCase{"OkCancel", kMbOkCancel | kMbDefButton2,
                   {{QMessageBox::Ok, kOk}, {QMessageBox::Cancel, kCancel}}, QMessageBox::Cancel,
                   kIdCancel, QMessageBox::Ok, kIdOk, kIdCancel},
        ButtonCase{"AbortRetryIgnore", kMbAbortRetryIgnore,
                   {{QMessageBox::Abort, "&Abbrechen"},
                    {QMessageBox::Retry, "&Wiederholen"},
                    {QMessageBox::Ignore, "&Ignorieren"}},
                   QMessageBox::Abort, kIdAbort, QMessageBox::Abort, kIdAbort, 0},
        ButtonCase{"AbortRetryIgnoreThirdDefault", kMbAbortRetryIgnore | kMbDefButton3,
                   {{QMessageBox::Abort, "&Abbrechen"},
                    {QMessageBox::Retry, "&Wiederholen"},
                    {QMessageBox::Ignore, "&Ignorieren"}},
                   QMessageBox::Ignore, kIdIgnore, QMessageBox::Retry, kIdRetry, 0},
        ButtonCase{"YesNoCancel", kMbYesNoCancel | kMbDefButton2,
                   {{QMessageBox::Yes, "&Ja"}, {QMessageBox::No, "&Nein"},
                    {QMessageBox::Cancel, kCancel}},
                   QMessageBox::No, kIdNo, QMessageBox::Yes, kIdYes, kIdCancel},
        ButtonCase{"YesNo", kMbYesNo, {{QMessageBox::Yes, "&Ja"}, {QMessageBox::No, "&Nein"}},
                   QMessageBox::Yes, kIdYes, QMessageBox::No, kIdNo, 0},
        ButtonCase{"RetryCancel", kMbRetryCancel,
                   {{QMessageBox::Retry, "&Wiederholen"}, {QMessageBox::Cancel, kCancel}},
                   QMessageBox::Retry, kIdRetry, QMessageBox::Cancel, kIdCancel,
                   kIdCancel}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

TEST_F(QtMessageBoxTest, BelongsToTheOwnerAndIsCentredOverIt) {
  auto owner = std::make_unique<QWidget>();
  owner->setGeometry(200, 150, 640, 400);
  owner->show();
  SetMessageBoxOwner(owner.get());
  {
    MessageBoxAnswer answer({ClickButton(QMessageBox::Ok)});
    EXPECT_EQ(ShowMessageBox("Hinweis", kMbOk | kMbIconInformation, "Titel"), kIdOk);
    ASSERT_TRUE(answer.Seen());
    EXPECT_EQ(answer.Box().parent, owner.get());
    EXPECT_EQ(answer.Box().modality, Qt::ApplicationModal);
    const QPoint offset = answer.Box().frame.center() - owner->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
  }
  // An owner that is gone leaves the boxes without one.
  owner.reset();
  MessageBoxAnswer answer({ClickButton(QMessageBox::Ok)});
  EXPECT_EQ(ShowMessageBox("Hinweis", kMbOk, "Titel"), kIdOk);
  ASSERT_TRUE(answer.Seen());
  EXPECT_EQ(answer.Box().parent, nullptr);
}

// The owner closing while its box is open takes the box with it; the call
// returns without a button chosen.
TEST_F(QtMessageBoxTest, OwnerDestroyedWhileTheBoxIsOpen) {
  QWidget* owner = new QWidget;
  owner->show();
  SetMessageBoxOwner(owner);
  MessageBoxAnswer answer({[owner](QMessageBox&) { delete owner; }});
  EXPECT_EQ(ShowMessageBox("Frage", kMbYesNo, "Titel"), 0);
  EXPECT_EQ(answer.StepsApplied(), 1);
  EXPECT_FALSE(answer.ClosedByForce());
}

}  // namespace
