#pragma once

// The network adapters and their interface rows, and the high-resolution clock.
// Windows: IP Helper (adapter list, interface table, interface rows) and the
// performance counter; an interface row is the 64-bit one (GetIfEntry2) where the system
// has it, else the 32-bit one. Linux: the interfaces of /sys/class/net that are not
// loopback (an adapter's description is its interface name), 64-bit octets from
// /proc/net/dev, link speed from /sys/class/net/NAME/speed, CLOCK_MONOTONIC.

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
    std::uint64_t speed;      // bits per second; 0 when unknown
    std::uint64_t inOctets;   // wraps at 2^counterBits
    std::uint64_t outOctets;  // wraps at 2^counterBits
    // How wide the system's octet counters are: 32 (they wrap, and often) or 64.
    unsigned counterBits = 32;
};

// The row of the interface with this index; false when there is none.
bool ReadInterfaceRow(std::uint32_t index, InterfaceRow& row);

std::int64_t ReadClockFrequency();  // ticks per second
std::int64_t ReadClock();
