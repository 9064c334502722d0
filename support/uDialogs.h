// Message boxes and the application title.
#pragma once

#include <cstdint>
#include <string>

// Windows message-box style flags and button identifiers used by the system.
inline constexpr uint32_t kMbOk = 0x00;
inline constexpr uint32_t kMbIconHand = 0x10;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr int kIdOk = 1;

/// Shows `text` in a modal message box over the application with the style
/// `flags`; an empty caption shows the application title. Returns the
/// identifier of the button pressed (kIdOk for OK), kIdOk at once when no
/// presenter is installed.
int ShowMessageBox(const std::string& text, uint32_t flags, const std::string& caption);

/// Shows a message box (text, flags, caption already defaulted) and returns
/// the button pressed. The launcher installs the Qt one at start-up; tools
/// without a window install none.
using MessageBoxPresenter = int (*)(const std::string& text, uint32_t flags,
                                    const std::string& caption);

/// Installs the presenter that ShowMessageBox uses (nullptr: none, every
/// box answers kIdOk at once).
void SetMessageBoxPresenter(MessageBoxPresenter show);

/// The application title (set once at start-up; empty before).
std::string GetApplicationTitle();
void SetApplicationTitle(const std::string& title);
