#include "program/settings_file.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "platform/process_info.h"

std::string SettingsFilePathFor(const std::string& executablePath) {
    std::size_t cut = executablePath.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? executablePath : executablePath.substr(0, cut + 1);
    return folder + kSettingsFileName;
}

std::string SettingsFilePath() { return SettingsFilePathFor(ExecutablePath()); }

std::string PathBesideSettings(const std::string& settingsPath, const std::string& path) {
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    if (path.empty() || path[0] == '/' || path[0] == '\\' || drive) return path;
    const std::size_t cut = settingsPath.find_last_of("\\/");
    return (cut == std::string::npos ? std::string() : settingsPath.substr(0, cut + 1)) + path;
}

namespace {

// The blanks atoi passes over before a number.
const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    return p;
}

}  // namespace

int DecimalValue(const char* text) {
    const char* p = SkipBlanks(text);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

HeldNumber HoldWithin(int value, int low, int high) {
    return HeldNumber{value, value < low ? low : value > high ? high : value};
}

PortReading ReadPortValue(const char* text) {
    const char* p = SkipBlanks(text);
    const char* digits = *p == '-' || *p == '+' ? p + 1 : p;
    PortReading reading;
    if (*p == '\0') return reading;
    if (*digits < '0' || *digits > '9') {
        reading.problem = PortProblem::kNotANumber;
        return reading;
    }
    int value = DecimalValue(text);
    if (value == 0) {
        reading.problem = PortProblem::kZero;
    } else if (value < 1 || value > 65535) {
        reading.problem = PortProblem::kOutOfRange;
    } else {
        reading.port = static_cast<std::uint16_t>(value);
        reading.problem = PortProblem::kNone;
    }
    return reading;
}

const char* PortProblemText(PortProblem problem) {
    switch (problem) {
        case PortProblem::kNone:
            return "";
        case PortProblem::kEmpty:
            return "is empty";
        case PortProblem::kNotANumber:
            return "is not a number";
        case PortProblem::kZero:
        case PortProblem::kOutOfRange:
            break;
    }
    return "is not a port from 1 to 65535";
}

namespace {

bool SameWord(const std::string& word, const char* expected) {
    if (word.size() != std::strlen(expected)) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(word[i])) != expected[i]) return false;
    }
    return true;
}

// A sign, then digits and nothing else.
bool WholeNumber(const std::string& word) {
    std::size_t digits = word[0] == '+' || word[0] == '-' ? 1 : 0;
    return digits < word.size() &&
           word.find_first_not_of("0123456789", digits) == std::string::npos;
}

}  // namespace

SwitchWord ReadSwitchWord(const char* text) {
    const std::string value = text;
    const char* blanks = " \t\r\n\v\f";
    std::size_t first = value.find_first_not_of(blanks);
    if (first == std::string::npos) return SwitchWord::kOff;
    const std::string word = value.substr(first, value.find_last_not_of(blanks) - first + 1);
    if (WholeNumber(word)) return DecimalValue(word.c_str()) != 0 ? SwitchWord::kOn : SwitchWord::kOff;
    for (const char* on : {"yes", "true", "on"}) {
        if (SameWord(word, on)) return SwitchWord::kOn;
    }
    for (const char* off : {"no", "false", "off"}) {
        if (SameWord(word, off)) return SwitchWord::kOff;
    }
    return SwitchWord::kUnreadable;
}
