// The state of the keyboard, as far as the launcher asks for it: whether a
// Shift key is held down while the start sequence runs.
#pragma once

namespace platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  /// True while a Shift key is held down; false when it is not or when that
  /// cannot be told.
  virtual bool ShiftHeld() = 0;
};

/// Whether a Shift key is held down, asked of the installed keyboard; false
/// when none is installed (a program without a window has no keyboard).
bool IsShiftHeld();

/// Installs the keyboard that IsShiftHeld asks (nullptr: none). The
/// launcher installs the one of its window system at start-up; tests
/// install their own. Returns the one that was installed before.
Keyboard* SetKeyboard(Keyboard* keyboard);

}  // namespace platform
