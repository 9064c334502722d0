// The keyboard as the window system reports it.
#pragma once

/// Installs a keyboard whose Shift state comes from Qt (the modifiers the
/// window system reports at the moment of the call).
void InstallQtKeyboard();
