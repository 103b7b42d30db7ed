#include "program/settings_exchange.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdint>

#include "program/metrics_settings.h"
#include "program/server_settings.h"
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

bool KeyPresent(const char* section, const char* key, const char* iniPath) {
    char buffer[4];
    ReadProfileValue(section, key, "\x01", buffer, sizeof(buffer), iniPath);
    return std::string(buffer) != "\x01";
}

// An opt-in key is written when it says more than its absence would, or is there already.
void WriteOptIn(const char* section, const char* key, const std::string& value, const char* off,
                const char* iniPath) {
    if (value != off || KeyPresent(section, key, iniPath)) {
        WriteProfileValue(section, key, value.c_str(), iniPath);
    }
}

// The [TLS] values, last in the dialog's order.
ExchangeFailure TakeTlsValues(const std::function<std::string(int control)>& controlText,
                              SettingsDialogValues& values) {
    int port = 0;
    if (!ParseDialogInteger(controlText(kTlsPortEdit), &port)) return {kTlsPortEdit, "Enter an integer."};
    if (port < 0 || port > 65535) return {kTlsPortEdit, "Enter an integer between 0 and 65535."};
    values.tlsPort = std::to_string(port);
    values.tlsCertificate = controlText(kTlsCertificateEdit);
    values.tlsKey = controlText(kTlsKeyEdit);
    values.tlsClientCa = controlText(kTlsClientCaEdit);
    values.tlsCrl = controlText(kTlsCrlEdit);
    values.plainTcp = controlText(kPlainTcpCheck) == "1";
    if (!values.plainTcp && port == 0) {
        return {kPlainTcpCheck, "Without a TLS port the plain TCP port must serve Modbus."};
    }
    return {};
}

// The opt-in values after the six, in the dialog's order; the first refused one stops.
ExchangeFailure TakeOptInValues(const std::function<std::string(int control)>& controlText,
                                SettingsDialogValues& values) {
    values.deviceIdentification = controlText(kDeviceIdentificationCheck) == "1";
    values.extendedFigures = controlText(kExtendedFiguresCheck) == "1";
    values.readOnly = controlText(kReadOnlyCheck) == "1";
    values.allow = controlText(kAllowEdit);
    AccessListReport report;
    ParseAccessList(values.allow.c_str(), &report);
    if (!report.unread.empty()) {
        return {kAllowEdit, "\"" + report.unread.front() + "\" is neither an IPv4 address nor a range."};
    }
    values.metricsPort = controlText(kMetricsPortEdit);
    int port = 0;
    if (!ParseDialogInteger(values.metricsPort, &port)) return {kMetricsPortEdit, "Enter an integer."};
    if (port < 0 || port > 65535) return {kMetricsPortEdit, "Enter an integer between 0 and 65535."};
    values.metricsPort = std::to_string(port);
    values.metricsAddress = controlText(kMetricsAddressEdit);
    if (!ReadMetricsValues(values.metricsPort.c_str(), values.metricsAddress.c_str()).problem.empty()) {
        return {kMetricsAddressEdit, "Enter an IPv4 address such as 192.168.1.10, or nothing for every address."};
    }
    return TakeTlsValues(controlText, values);
}

}  // namespace

SettingsDialogValues ReadDialogSettings(const char* iniPath) {
    SettingsDialogValues values;
    values.description = ReadText("SYSTEM", "DESC", "Description", iniPath);
    values.location = ReadText("SYSTEM", "Location", "Location", iniPath);
    values.tcpPort = DecimalValue(ReadText("SYSTEM", "Port", "5111", iniPath).c_str());
    values.dcAddress = ReadText("DataCenter", "IP", "127.0.0.1", iniPath);
    values.dcPort = DecimalValue(ReadText("DataCenter", "Port", "504", iniPath).c_str());
    values.sendFreq = DecimalValue(ReadText("DataCenter", "Send_Freq", "0", iniPath).c_str());
    ServerConfig service;  // the switches as the service reads them
    ReadAccessSettings(iniPath, service);
    values.deviceIdentification = service.requests.deviceIdentification;
    values.extendedFigures = service.extendedFigures;
    values.readOnly = service.requests.readOnly;
    values.allow = ReadText("ACCESS", "Allow", "", iniPath);
    values.metricsPort = ReadText("METRICS", "Port", "0", iniPath);
    values.metricsAddress = ReadText("METRICS", "Address", "", iniPath);
    values.tlsPort = ReadText("TLS", "Port", "0", iniPath);
    values.tlsCertificate = ReadText("TLS", "Certificate", "", iniPath);
    values.tlsKey = ReadText("TLS", "Key", "", iniPath);
    values.tlsClientCa = ReadText("TLS", "ClientCA", "", iniPath);
    values.tlsCrl = ReadText("TLS", "CRL", "", iniPath);
    // As the service reads it: missing is on, a value it cannot read is off.
    values.plainTcp = !KeyPresent("TLS", "PlainTCP", iniPath) ||
                      ReadSwitchWord(ReadText("TLS", "PlainTCP", "", iniPath).c_str()) == SwitchWord::kOn;
    return values;
}

void WriteDialogSettings(const char* iniPath, const SettingsDialogValues& values) {
    WriteProfileValue("SYSTEM", "DESC", values.description.c_str(), iniPath);
    WriteProfileValue("SYSTEM", "Location", values.location.c_str(), iniPath);
    WriteNumber("SYSTEM", "Port", values.tcpPort, iniPath);
    WriteProfileValue("DataCenter", "IP", values.dcAddress.c_str(), iniPath);
    WriteNumber("DataCenter", "Port", values.dcPort, iniPath);
    WriteNumber("DataCenter", "Send_Freq", values.sendFreq, iniPath);
    WriteOptIn("SYSTEM", "DeviceIdentification", values.deviceIdentification ? "1" : "0", "0", iniPath);
    WriteOptIn("SYSTEM", "ExtendedFigures", values.extendedFigures ? "1" : "0", "0", iniPath);
    WriteOptIn("ACCESS", "ReadOnly", values.readOnly ? "1" : "0", "0", iniPath);
    WriteOptIn("ACCESS", "Allow", values.allow, "", iniPath);
    WriteOptIn("METRICS", "Port", values.metricsPort, "0", iniPath);
    WriteOptIn("METRICS", "Address", values.metricsAddress, "", iniPath);
    WriteOptIn("TLS", "Port", values.tlsPort, "0", iniPath);
    WriteOptIn("TLS", "Certificate", values.tlsCertificate, "", iniPath);
    WriteOptIn("TLS", "Key", values.tlsKey, "", iniPath);
    WriteOptIn("TLS", "ClientCA", values.tlsClientCa, "", iniPath);
    WriteOptIn("TLS", "CRL", values.tlsCrl, "", iniPath);
    WriteOptIn("TLS", "PlainTCP", values.plainTcp ? "1" : "0", "1", iniPath);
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
    return TakeOptInValues(controlText, values);
}
