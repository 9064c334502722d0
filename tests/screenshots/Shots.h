// The window states that tavelin-screenshots can show. Each state is one row
// of a table that any source file of the program can add to:
//
//   static const ShotRegistration splash{"splash-wait", [](const QString& png) {
//     ... build the window, then SaveWindow(window, png) ...
//   }};
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace screenshots {

/// Shows one window state and saves it as a PNG file at the given path;
/// returns false when it could not.
using ShotFunction = std::function<bool(const QString& png)>;

struct Shot {
  std::string name;
  ShotFunction take;
};

/// Every registered state, in registration order.
std::vector<Shot>& Shots();

/// Adds a state to the table at program start.
struct ShotRegistration {
  ShotRegistration(std::string name, ShotFunction take);
};

/// Shows the window, waits until it is on screen and saves what the screen
/// shows of it. False when it did not appear or could not be saved.
bool SaveWindow(QWidget* window, const QString& png);

/// Runs `open`, which shows a modal window of class `className` (or a
/// subclass) and returns once that is closed; saves the window once it is on
/// screen and then closes it. False when it did not appear or could not be
/// saved.
bool SaveModal(const char* className, const QString& png, const std::function<void()>& open);

}  // namespace screenshots
