#pragma once

// The settings file "TESKMod.ini" next to the executable.

#include <cstdint>
#include <string>

constexpr const char kSettingsFileName[] = "TESKMod.ini";

// The executable's folder (up to its last path separator) plus "TESKMod.ini". Without a
// separator the name is appended to the whole path; without any path at all it is the
// bare name, that is, a file in the current folder.
std::string SettingsFilePathFor(const std::string& executablePath);
std::string SettingsFilePath();

// A file named in the settings, relative to the settings file's folder (the
// executable's): an absolute path ("/...", "\\...", "C:\...", "C:/...") stays as it
// is, and so does an empty one (no file).
std::string PathBesideSettings(const std::string& settingsPath, const std::string& path);

// Decimal conversion as atoi does it: leading blanks and one sign, digits up to the
// first other character, 0 without digits. Values beyond the int range are held at its
// limits instead of overflowing.
int DecimalValue(const char* text);

// A number read with that rule and held within low..high: a value outside is kept at
// the nearer end, never cut to fewer bits. The reader says what it held, in its own words.
struct HeldNumber {
    int value;  // as read
    int kept;   // value, or low or high
    bool Held() const { return kept != value; }
};
HeldNumber HoldWithin(int value, int low, int high);

// A port key's value, read with the same number rule. A port is a number from 1 to
// 65535; anything else is none, and a listener never binds it (it would take a port the
// system picks, or a cut one). The one place a port's number becomes its 16 bits.
enum class PortProblem { kNone, kEmpty, kNotANumber, kZero, kOutOfRange };
struct PortReading {
    std::uint16_t port = 0;  // 0 unless problem is kNone
    PortProblem problem = PortProblem::kEmpty;
};
PortReading ReadPortValue(const char* text);
// What is wrong with a port value, for the operator: "is empty", "is not a number",
// "is not a port from 1 to 65535"; empty for kNone.
const char* PortProblemText(PortProblem problem);

// What a switch key's value says.
enum class SwitchWord { kOff, kOn, kUnreadable };

// 1, yes, true and on (in any case, blanks around allowed), and any other whole number
// but 0, are on; 0, no, false, off and an empty value are off; anything else cannot be
// read. What a value that cannot be read means is the caller's: a switch that guards
// access takes it as on.
SwitchWord ReadSwitchWord(const char* text);
