// Message boxes and the application title.
#pragma once

#include <cstdint>
#include <string>

// Windows message-box style flags: the buttons (low four bits), the icon
// (next four) and which button is the default (next four).
inline constexpr uint32_t kMbOk = 0x00;
inline constexpr uint32_t kMbOkCancel = 0x01;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x02;
inline constexpr uint32_t kMbYesNoCancel = 0x03;
inline constexpr uint32_t kMbYesNo = 0x04;
inline constexpr uint32_t kMbRetryCancel = 0x05;
inline constexpr uint32_t kMbTypeMask = 0x0F;
inline constexpr uint32_t kMbIconHand = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconExclamation = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
inline constexpr uint32_t kMbDefButton1 = 0x000;
inline constexpr uint32_t kMbDefButton2 = 0x100;
inline constexpr uint32_t kMbDefButton3 = 0x200;
inline constexpr uint32_t kMbDefMask = 0xF00;

// Identifiers of the buttons, as the box returns them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

/// Shows `text` in a modal message box over the application with the style
/// `flags` (buttons, icon, default button); an empty caption shows the
/// application title. Returns the identifier of the button pressed (Escape
/// counts as Cancel, or as OK in a box with OK alone), 0 when the box was
/// closed without any, and kIdOk at once when no presenter is installed.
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
