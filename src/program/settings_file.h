#pragma once

// The settings file "TESKMod.ini" next to the executable.

#include <string>

constexpr const char kSettingsFileName[] = "TESKMod.ini";

// The executable's folder (up to its last path separator) plus "TESKMod.ini". Without a
// separator the name is appended to the whole path; without any path at all it is the
// bare name, that is, a file in the current folder.
std::string SettingsFilePathFor(const std::string& executablePath);
std::string SettingsFilePath();

// Decimal conversion as atoi does it: leading blanks and one sign, digits up to the
// first other character, 0 without digits. Values beyond the int range are held at its
// limits instead of overflowing.
int DecimalValue(const char* text);
