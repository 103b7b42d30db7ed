#pragma once

#include <cstdint>

struct MemoryStatus {
    std::uint32_t memoryLoad = 0;  // percent in use
    std::uint64_t totalPhysical = 0;      // bytes
    std::uint64_t availablePhysical = 0;  // bytes
};

// Windows: GlobalMemoryStatusEx. Linux: MemTotal and MemAvailable of /proc/meminfo.
// False when the status cannot be read; status is then untouched.
bool ReadMemoryStatus(MemoryStatus& status);
