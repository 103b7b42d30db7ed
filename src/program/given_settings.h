#pragma once

// -W SECTION/KEY=VALUE: a setting given on the command line and written into the
// settings file, as an installer hands over the settings it was given for a site.

#include <optional>
#include <string>

struct GivenSetting {
    std::string section;
    std::string key;
    std::string value;
};

// SECTION/KEY=VALUE split at the first '/' and the first '=' after it. nullopt when a
// part is missing, the section or key is empty or holds '[', ']', '=' or ';', or any
// part holds a control character (a line end would add lines of its own to the file).
// Blanks around the section and key are dropped; the value is kept as given.
std::optional<GivenSetting> ParseGivenSetting(const char* text);

// Writes one -W argument into iniPath: 0 written, or nothing to write (an empty value,
// which is how an installer passes a setting it was not given); 87 when the text is no
// setting, 29 when the file cannot be written, each said on standard error after
// programName.
int WriteGivenSetting(const char* programName, const char* text, const char* iniPath);
