#include "program/metrics_settings.h"

#include "diagnostics/diagnostics.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "program/settings_exchange.h"

MetricsSettingsReading ReadMetricsValues(const char* portText, const char* addressText) {
    MetricsSettingsReading reading;
    int port = 0;
    if (*portText == '\0') return reading;  // no key: off
    if (!ParseDialogInteger(portText, &port) || port < 0 || port > 65535) {
        reading.problem = std::string("METRICS/Port \"") + portText + "\" is not a port from 0 to 65535";
        return reading;
    }
    std::uint32_t address = 0;
    if (*addressText != '\0' && !ParseIpv4(addressText, &address)) {
        reading.problem = std::string("METRICS/Address \"") + addressText + "\" is not a dotted IPv4 address";
        return reading;
    }
    reading.config.port = port;
    reading.config.address = address;
    return reading;
}

void ReadMetricsSettings(const char* settingsPath, MetricsConfig& config) {
    char port[32];
    char address[64];
    ReadProfileValue("METRICS", "Port", "", port, sizeof(port), settingsPath);
    ReadProfileValue("METRICS", "Address", "", address, sizeof(address), settingsPath);
    MetricsSettingsReading reading = ReadMetricsValues(port, address);
    if (!reading.problem.empty()) {
        DebugMessage("\r\n %s: metrics endpoint off", reading.problem.c_str());
    }
    config.port = reading.config.port;
    config.address = reading.config.address;
}
