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
    struct FileKey {
        const char* key;
        std::string* path;
    };
    const FileKey files[] = {{"Certificate", &config.tls.certificate},
                             {"Key", &config.tls.key},
                             {"ClientCA", &config.tls.peerCa}};
    for (const FileKey& file : files) {
        const std::optional<std::string> value = ReadWholeProfileValue("METRICS", file.key, "", 4096, settingsPath);
        if (!value) {
            // A cut path could name another file: the endpoint stays off rather than
            // serve plain HTTP or the wrong certificate.
            DebugMessage("\r\n METRICS/%s is longer than 4096 characters: metrics endpoint off", file.key);
            WriteError("METRICS/%s is longer than 4096 characters: the metrics endpoint is off", file.key);
            config.port = 0;
            return;
        }
        *file.path = PathBesideSettings(settingsPath, *value);
    }
}
