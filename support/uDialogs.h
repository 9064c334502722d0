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
/// identifier of the button pressed (kIdOk for OK).
int ShowMessageBox(const std::string& text, uint32_t flags, const std::string& caption);

/// The application title (set once at start-up; empty before).
std::string GetApplicationTitle();
void SetApplicationTitle(const std::string& title);
