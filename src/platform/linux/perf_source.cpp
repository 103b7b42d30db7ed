#include "platform/perf_source.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/perf_layout.h"
#include "platform/linux/proc_stat.h"

namespace {
constexpr long kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
}

// Linux counts as a system of the NT 5 family: it has the per-processor figures.
OsClass QueryOsClass() { return OsClass::kNt5OrLater; }

long QueryPerformanceValue(const char* valueName, std::uint8_t* buffer, std::uint32_t* size) {
    if (std::strtoul(valueName, nullptr, 10) != kProcessorObjectIndex) return kFileNotFound;
    ProcessorTimes times{};
    if (!ReadProcessorTimes("/", sysconf(_SC_CLK_TCK), times)) return kFileNotFound;
    std::size_t needed = BuildProcessorBlock(times, buffer, *size);
    if (needed > *size) {
        *size = static_cast<std::uint32_t>(needed);
        return kPerfQueryMoreData;
    }
    *size = static_cast<std::uint32_t>(needed);
    return kPerfQueryOk;
}

int EnablePerformanceCounters() { return 1; }
