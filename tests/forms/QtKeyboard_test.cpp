/*
 * Checks that platform::IsShiftHeld answers false with no keyboard set and follows Shift presses
 * and releases once the Qt keyboard is installed.
 */
#include "forms/QtKeyboard.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "testing/ModalAnswer.h"

namespace {

using QtKeyboardTest = testing_support::GuiTest;

TEST(IsShiftHeld, FalseWithoutAKeyboard) {
  // The keyboard is shared by the whole process, so the previous one is put back afterwards.
  platform::Keyboard* previous = platform::SetKeyboard(nullptr);
  EXPECT_FALSE(platform::IsShiftHeld());
  platform::SetKeyboard(previous);
}

TEST_F(QtKeyboardTest, FollowsTheShiftKeyOfTheWindowSystem) {
  InstallQtKeyboard();
  QWidget window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(platform::IsShiftHeld());
  QTest::keyPress(window.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
  EXPECT_TRUE(platform::IsShiftHeld());
  QTest::keyRelease(window.windowHandle(), Qt::Key_Shift, Qt::NoModifier);
  EXPECT_FALSE(platform::IsShiftHeld());
  // Leaves no keyboard installed for later tests.
  platform::SetKeyboard(nullptr);
}

}  // namespace
