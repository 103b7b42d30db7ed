#include "program/metrics_settings.h"

#include "diagnostics/diagnostics.h"
#include "platform/profile.h"
#include "platform/socket.h"
#include "program/settings_file.h"

MetricsSettingsReading ReadMetricsValues(const char* portText, const char* addressText) {
    MetricsSettingsReading reading;
    PortReading port = ReadPortValue(portText);
    if (port.problem == PortProblem::kEmpty) return reading;  // no key: off
    // 0: off by choice (the address is still judged, as the dialog shows it). Any other
    // value that is no port is said.
    if (port.problem != PortProblem::kNone && port.problem != PortProblem::kZero) {
        reading.problem = std::string("METRICS/Port \"") + portText + "\" " + PortProblemText(port.problem);
        return reading;
    }
    std::uint32_t address = 0;
    if (*addressText != '\0' && !ParseIpv4(addressText, &address)) {
        reading.problem = std::string("METRICS/Address \"") + addressText + "\" is not a dotted IPv4 address";
        return reading;
    }
    reading.config.port = port.port;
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
        WriteWarning("%s: the metrics endpoint is off", reading.problem.c_str());
    }
    config.port = reading.config.port;
    config.address = reading.config.address;
}
