#include "platform/perf_source.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/perf_layout.h"
#include "platform/linux/kept_file.h"
#include "platform/linux/proc_stat.h"

namespace {
constexpr long kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
}

// Linux counts as a system of the NT 5 family: it has the per-processor figures.
OsClass QueryOsClass() { return OsClass::kNt5OrLater; }

long QueryPerformanceValue(const char* valueName, std::uint8_t* buffer, std::uint32_t* size) {
    if (std::strtoul(valueName, nullptr, 10) != kProcessorObjectIndex) return kFileNotFound;
    // The processor meter reads it every second: it stays open.
    static KeptFile* stat = new KeptFile("/proc/stat");  // used to the process's end
    static const long clockTicks = sysconf(_SC_CLK_TCK);
    thread_local std::string text;
    ProcessorTimes times{};
    if (!stat->Read(text) || !ParseProcessorTimes(text, clockTicks, times)) return kFileNotFound;
    std::size_t needed = BuildProcessorBlock(times, buffer, *size);
    if (needed > *size) {
        *size = static_cast<std::uint32_t>(needed);
        return kPerfQueryMoreData;
    }
    *size = static_cast<std::uint32_t>(needed);
    return kPerfQueryOk;
}

int EnablePerformanceCounters() { return 1; }
