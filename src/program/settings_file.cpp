#include "program/settings_file.h"

#include <climits>

#include "platform/process_info.h"

std::string SettingsFilePathFor(const std::string& executablePath) {
    std::size_t cut = executablePath.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? executablePath : executablePath.substr(0, cut + 1);
    return folder + kSettingsFileName;
}

std::string SettingsFilePath() { return SettingsFilePathFor(ExecutablePath()); }

int DecimalValue(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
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
