#pragma once

// Reading the metrics endpoint's settings: METRICS/Port and METRICS/Address.

#include <string>

#include "server/metrics_config.h"

// What a METRICS/Port or METRICS/Address text means. The endpoint is off (port 0) unless
// the port is a whole number from 1 to 65535; an address, when given, must be dotted
// IPv4 text, and one that is not keeps the endpoint off rather than open it on every
// address. problem says why a value was refused (empty when none was).
struct MetricsSettingsReading {
    MetricsConfig config;
    std::string problem;
};
MetricsSettingsReading ReadMetricsValues(const char* portText, const char* addressText);

// Reads the two keys of settingsPath into config (its timing kept), tracing a refused
// value.
void ReadMetricsSettings(const char* settingsPath, MetricsConfig& config);
