/*
 * Forwards the Shift query to one replaceable, process-wide keyboard pointer.
 */
#include "platform/keyboard.h"

namespace platform {

namespace {

// Not owned: an installed keyboard must outlive its time here.
Keyboard* current = nullptr;

}  // namespace

bool IsShiftHeld() { return current && current->ShiftHeld(); }

Keyboard* SetKeyboard(Keyboard* keyboard) {
  Keyboard* previous = current;
  current = keyboard;
  return previous;
}

}  // namespace platform
