#pragma once

// Reading the metrics endpoint's settings: METRICS/Port and METRICS/Address, and for
// HTTPS METRICS/Certificate, Key and ClientCA.

#include <string>

#include "server/metrics_config.h"

// What a METRICS/Port or METRICS/Address text means. An empty port or 0 leaves the
// endpoint off (port 0); so does any other value that is no port (ReadPortValue), which
// problem then says. An address, when given, must be dotted IPv4 text, and one that is
// not keeps the endpoint off rather than open it on every address. problem says why a
// value was refused (empty when none was).
struct MetricsSettingsReading {
    MetricsConfig config;
    std::string problem;
};
MetricsSettingsReading ReadMetricsValues(const char* portText, const char* addressText);

// Reads the keys of settingsPath into config (its timing kept); a refused value is said
// in the trace, on standard error and in the log file. The file paths are taken
// relative to the settings file's folder (PathBesideSettings) and judged when the
// endpoint starts (metrics_tls.h).
void ReadMetricsSettings(const char* settingsPath, MetricsConfig& config);
