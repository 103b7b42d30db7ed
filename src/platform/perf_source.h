#pragma once

// The system's processor-time figures for the CPU usage meter.
// Windows: the performance data under HKEY_PERFORMANCE_DATA and the version query.
// Linux: /proc/stat, handed over as the same performance-data block (the Processor
// object with its "_Total" instance), so that one walk and one load formula serve both.

#include <cstdint>

enum class OsClass { kNt4, kNt5OrLater, k9x, kOther };

// The class of the running system, fixed on the first call in the process.
OsClass QueryOsClass();

// One query of the performance data named valueName (an object's title index in
// decimal) into buffer, with *size bytes on entry. Returns 0, 234 when the data does
// not fit (ERROR_MORE_DATA), or another system error code.
long QueryPerformanceValue(const char* valueName, std::uint8_t* buffer, std::uint32_t* size);

// Makes sure the system delivers the processor counters: clears "Disable Performance
// Counters" under the PerfOS and PerfProc services. Returns 1 on success, 0 when a key
// cannot be opened. Linux has nothing to enable and returns 1.
int EnablePerformanceCounters();
