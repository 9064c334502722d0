// Fixed names of the product, its programs and its files.
#pragma once

inline constexpr const char* kProductName = "Tavelin";
inline constexpr const char* kProductTitle = "Tavelin Zelvat";  // product and edition
inline constexpr const char* kEditionWord = "Zelvat";
inline constexpr const char* kZelvatExeName = "Tavelin_Zelvat.exe";
inline constexpr const char* kZjExeName = "Tavelin_ZJ.exe";
inline constexpr const char* kLauncherInternalName = "startanwendung";  // lower case
inline constexpr const char* kDeactivatedSuffix = " (deaktiviert)";
inline constexpr const char* kSettingsFileName = "Tavelin.ini";
inline constexpr const char* kIgnoreMarkerName = "Ignorieren.txt";
inline constexpr const char* kStartImageName = "Startbild von Tavelin.jpg";
