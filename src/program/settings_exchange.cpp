#include "program/settings_exchange.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdint>

#include "program/settings_file.h"
#include "platform/profile.h"
#include "platform/socket.h"

namespace {

struct IntegerField {
    int control;
    int SettingsDialogValues::*member;
    int low;
    int high;
};

// In the order the dialog takes them.
constexpr IntegerField kIntegerFields[] = {
    {kTcpPortEdit, &SettingsDialogValues::tcpPort, 1001, 65535},
    {kDataCenterPortEdit, &SettingsDialogValues::dcPort, 1, 65535},
    {kSendFrequencyEdit, &SettingsDialogValues::sendFreq, 0, 60},
};

std::string ReadText(const char* section, const char* key, const char* fallback,
                     const char* iniPath) {
    char buffer[kSettingsTextSize];
    ReadProfileValue(section, key, fallback, buffer, sizeof(buffer), iniPath);
    return buffer;
}

void WriteNumber(const char* section, const char* key, int value, const char* iniPath) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    WriteProfileValue(section, key, text, iniPath);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

SettingsDialogValues ReadDialogSettings(const char* iniPath) {
    SettingsDialogValues values;
    values.description = ReadText("SYSTEM", "DESC", "Description", iniPath);
    values.location = ReadText("SYSTEM", "Location", "Location", iniPath);
    values.tcpPort = DecimalValue(ReadText("SYSTEM", "Port", "5111", iniPath).c_str());
    values.dcAddress = ReadText("DataCenter", "IP", "127.0.0.1", iniPath);
    values.dcPort = DecimalValue(ReadText("DataCenter", "Port", "504", iniPath).c_str());
    values.sendFreq = DecimalValue(ReadText("DataCenter", "Send_Freq", "0", iniPath).c_str());
    return values;
}

void WriteDialogSettings(const char* iniPath, const SettingsDialogValues& values) {
    WriteProfileValue("SYSTEM", "DESC", values.description.c_str(), iniPath);
    WriteProfileValue("SYSTEM", "Location", values.location.c_str(), iniPath);
    WriteNumber("SYSTEM", "Port", values.tcpPort, iniPath);
    WriteProfileValue("DataCenter", "IP", values.dcAddress.c_str(), iniPath);
    WriteNumber("DataCenter", "Port", values.dcPort, iniPath);
    WriteNumber("DataCenter", "Send_Freq", values.sendFreq, iniPath);
}

std::string AddressToShow(const std::string& ipValue) {
    std::string first = ipValue.substr(0, ipValue.find(';'));
    std::uint32_t address = 0;
    if (!ParseIpv4(first.c_str(), &address)) return std::string();
    char text[16];
    FormatIpv4(address, text);
    return text;
}

bool ParseDialogInteger(const std::string& text, int* value) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (digits == 0 || i != text.size()) return false;
    long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX) return false;
    *value = static_cast<int>(signedValue);
    return true;
}

ExchangeFailure TakeDialogValues(const std::function<std::string(int control)>& controlText,
                                 SettingsDialogValues& values) {
    values.description = controlText(kDescriptionEdit);
    values.location = controlText(kLocationEdit);
    for (const IntegerField& field : kIntegerFields) {
        int value = 0;
        if (!ParseDialogInteger(controlText(field.control), &value)) {
            return {field.control, "Enter an integer."};
        }
        values.*field.member = value;
        if (value < field.low || value > field.high) {
            return {field.control, "Enter an integer between " + std::to_string(field.low) +
                                       " and " + std::to_string(field.high) + "."};
        }
    }
    return {};
}
