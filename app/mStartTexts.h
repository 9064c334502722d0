// The texts the splash screen shows while it starts the program and runs
// the manual cache commands, built without a window.
#pragma once

#include <cstdint>
#include <string>

/// The edition's title: application title, caption and status texts.
inline constexpr const char* kSplashTitle = "Brisel Tavelin Zelvat";
/// The application title and caption in manual mode.
inline constexpr const char* kManualModeTitle = "Brisel Tavelin Zelvat Startanwendung";
/// The title of a start of the ZJ program.
inline constexpr const char* kZjTitle = "Tavelin ZJ";

/// The title of one start: kZjTitle for the ZJ program, else kSplashTitle.
std::string RunTitle(bool zjProgram);

/// The name under which the close message of the window `handle` is
/// registered: "tv.splashscreen.close_" and the handle in unsigned decimal.
std::string CloseMessageName(uint32_t handle);

/// The text of the warning box of a failed start: `message`, an empty line
/// and the request to ask the person responsible for IT, without leading and
/// trailing blanks and control characters.
std::string StartErrorText(const std::string& message);

/// The line for the error output when the file to start is there but has no
/// execute permission, naming the likely cause for the administrator: a
/// share mounted without execute bits.
std::string NotExecutableNote(const std::string& runPath);

/// The status line for a started program that ended before it sent the
/// close message: the empty text when it ended normally with status 0.
std::string UnexpectedEndText(const std::string& title, bool signaled, int code);
