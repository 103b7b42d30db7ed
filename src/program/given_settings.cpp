/*
 * Checks a setting given as text and stores it in the settings file. WriteGivenSetting has
 * ParseGivenSetting split and check the text before it touches the file, so a malformed setting
 * changes nothing; its return values serve as exit codes.
 */
#include "program/given_settings.h"

#include "platform/process_info.h"
#include "platform/profile.h"

namespace {

constexpr int kNotASettingExit = 87;     // the Windows code for an invalid parameter
constexpr int kFileNotWrittenExit = 29;  // the Windows code for a write fault

bool HasControlCharacter(const std::string& text) {
    // Read as unsigned, since bytes from 0x80 up could otherwise be negative and pass for control
    // characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string Trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A name the file can hold as a section or key and read back as the same name.
bool IsName(const std::string& name) {
    return !name.empty() && name.find_first_of("[]=;") == std::string::npos &&
           !HasControlCharacter(name);
}

void Complain(const char* programName, const char* text, const char* why) {
    WriteStandardError(programName);
    WriteStandardError(": -W ");
    WriteStandardError(text);
    WriteStandardError(why);
}

}  // namespace

std::optional<GivenSetting> ParseGivenSetting(const char* text) {
    std::string whole = text;
    std::size_t slash = whole.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // "Site/Path=a/b=c" gives Site, Path and the value a/b=c. An '=' before the slash stays in the
    // section, which IsName then refuses.
    std::size_t equals = whole.find('=', slash + 1);
    if (equals == std::string::npos) return std::nullopt;
    GivenSetting setting{Trimmed(whole.substr(0, slash)),
                         Trimmed(whole.substr(slash + 1, equals - slash - 1)),
                         whole.substr(equals + 1)};
    if (!IsName(setting.section) || !IsName(setting.key) || HasControlCharacter(setting.value)) {
        return std::nullopt;
    }
    return setting;
}

int WriteGivenSetting(const char* programName, const char* text, const char* iniPath) {
    std::optional<GivenSetting> setting = ParseGivenSetting(text);
    if (!setting) {
        Complain(programName, text,
                 ": not a setting of the form SECTION/KEY=VALUE, nothing written\n");
        return kNotASettingExit;
    }
    // Reported as success, and a value the file already has for this key stays as it is.
    if (setting->value.empty()) return 0;
    if (!WriteProfileValue(setting->section.c_str(), setting->key.c_str(), setting->value.c_str(),
                           iniPath)) {
        Complain(programName, text, ": the settings file cannot be written\n");
        return kFileNotWrittenExit;
    }
    return 0;
}
