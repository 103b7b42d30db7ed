#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesk4 {

// Monitor identifiers by kind: temperatures in degrees Celsius, voltages in millivolts,
// fan speeds in revolutions per minute.
constexpr std::uint32_t kTemperatureBase = 0x20000;
constexpr std::uint32_t kTemperatureCount = 3;
constexpr std::uint32_t kVoltageBase = 0x21000;
constexpr std::uint32_t kVoltageCount = 13;
constexpr std::uint32_t kFanBase = 0x22000;
constexpr std::uint32_t kFanCount = 2;

bool IsMonitorId(std::uint32_t identifier);

// One sensor reading the host offers: a file whose text is an integer, divided by
// divisor (truncating toward zero) to get the published unit.
struct MonitorSource {
    std::uint32_t identifier;
    std::string path;
    int divisor;
};

// The host's sensors, found at initialisation (none where the platform exposes none).
std::vector<MonitorSource> FindHostMonitors();

// Reads one sensor now; the value is the 32-bit two's complement of a negative reading.
std::uint32_t ReadMonitorSource(const MonitorSource& source, std::uint32_t* value);

}  // namespace tesk4
