#include "forms/QtKeyboard.h"

#include <QGuiApplication>

#include "platform/keyboard.h"

namespace {

class QtKeyboard : public platform::Keyboard {
 public:
  bool ShiftHeld() override {
    // Asks the window system now, not the state of the last input event:
    // the start sequence runs before the user has typed anything.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
  }
};

}  // namespace

void InstallQtKeyboard() {
  static QtKeyboard keyboard;
  platform::SetKeyboard(&keyboard);
}
