#pragma once

// The network adapters and their interface rows, and the high-resolution clock.
// Windows: IP Helper (adapter list, interface table, interface rows) and the
// performance counter. Linux: the interfaces of /sys/class/net that are not loopback
// (an adapter's description is its interface name), octets from /proc/net/dev kept to
// their low 32 bits, link speed from /sys/class/net/NAME/speed, CLOCK_MONOTONIC.

#include <cstdint>
#include <string>
#include <vector>

enum class AdapterListResult { kListed, kReadFailed, kOutOfMemory };

// Descriptions of the network adapters, in the system's order.
AdapterListResult ListNetworkAdapters(std::vector<std::string>& descriptions);

struct InterfaceTableRow {
    std::uint32_t index;
    std::string description;
};

// Every row of the interface table, sorted by interface index; false when the table
// cannot be read.
bool ReadInterfaceTable(std::vector<InterfaceTableRow>& rows);

struct InterfaceRow {
    std::uint32_t speed;      // bits per second; 0 when unknown
    std::uint32_t inOctets;   // wraps at 2^32
    std::uint32_t outOctets;  // wraps at 2^32
};

// The row of the interface with this index; false when there is none.
bool ReadInterfaceRow(std::uint32_t index, InterfaceRow& row);

std::int64_t ReadClockFrequency();  // ticks per second
std::int64_t ReadClock();
