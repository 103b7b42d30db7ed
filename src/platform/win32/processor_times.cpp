// Processor time from GetSystemTimes (Windows XP SP1 and later): one call a reading.
// Where it answers nothing the first time, from the performance data under
// HKEY_PERFORMANCE_DATA instead: the idle-time counter of the Processor object's _Total
// instance, walked by perf_data.h, and the block's time stamp. A process keeps the
// source it started with, so two readings always share their origin. Every system the
// program loads on is of the NT family, version 5.1 or later (it imports GetSystemTimes
// and what else Windows XP SP3 has), so no other kind of system is looked for.

#include "platform/processor_times.h"
#include "platform/win32/processor_time_sources.h"

#include <windows.h>

#include "platform/perf_data.h"

namespace {

// Sets "Disable Performance Counters" to 0 under one service's Performance key.
bool ClearDisableFlag(const char* keyPath) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD zero = 0;
    RegSetValueExA(key, "Disable Performance Counters", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&zero), sizeof zero);
    RegCloseKey(key);
    return true;
}

// Makes the system deliver the processor counters of the PerfOS and PerfProc services.
// 0 when a key cannot be opened; nobody acts on it, the meter samples what it gets.
int EnablePerformanceCounters() {
    if (!ClearDisableFlag("SYSTEM\\CurrentControlSet\\Services\\PerfOS\\Performance")) return 0;
    if (!ClearDisableFlag("SYSTEM\\CurrentControlSet\\Services\\PerfProc\\Performance")) return 0;
    return 1;
}

PerfQueryAnswer QueryRegistry(const char* valueName, std::uint8_t* buffer, std::uint32_t* size) {
    DWORD length = *size;
    LONG result =
        RegQueryValueExA(HKEY_PERFORMANCE_DATA, valueName, nullptr, nullptr, buffer, &length);
    *size = length;
    if (result == ERROR_SUCCESS) return PerfQueryAnswer::kOk;
    return result == ERROR_MORE_DATA ? PerfQueryAnswer::kMoreData : PerfQueryAnswer::kFailed;
}

// One block of the object, in the buffer kept for the life of the process: it only
// grows, so after the first samples no allocation happens. Only the sampler reads it.
PerfBlockView GetPerformanceData(std::uint32_t objectIndex) {
    // Never destroyed: the detached sampler may still be reading while the process exits.
    static PerfDataBuffer* buffer = new PerfDataBuffer;
    return buffer->Query(objectIndex, QueryRegistry);
}

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

std::int64_t ProcessorCount() {
    static const std::int64_t count = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<std::int64_t>(info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1);
    }();
    return count;
}

// Whether this process reads GetSystemTimes: fixed by the first reading.
bool UsesSystemTimes() {
    static const bool answers = [] {
        ProcessorTimes probe;
        return ReadSystemProcessorTimes(probe);
    }();
    return answers;
}
}  // namespace

// The processors' idle time and the time of all their states (kernel time includes the
// idle time), averaged over the processors so that both advance with the wall clock.
bool ReadSystemProcessorTimes(ProcessorTimes& times) {
    FILETIME idle{}, kernel{}, user{};
    if (!GetSystemTimes(&idle, &kernel, &user)) return false;
    times.idle100ns = Ticks(idle) / ProcessorCount();
    times.elapsed100ns = (Ticks(kernel) + Ticks(user)) / ProcessorCount();
    return true;
}

ProcessorTimesRead ReadPerformanceDataProcessorTimes(bool meterStarting, ProcessorTimes& times) {
    if (meterStarting) EnablePerformanceCounters();
    PerfBlockView block = GetPerformanceData(kTotalProcessorTime.object);
    if (block.size == 0) return ProcessorTimesRead::kNoFigures;  // memory ran out
    times = ProcessorTimesOfBlock(block, kTotalProcessorTime);
    return ProcessorTimesRead::kRead;
}

ProcessorTimesRead ReadProcessorTimes(bool meterStarting, ProcessorTimes& times) {
    if (!UsesSystemTimes()) return ReadPerformanceDataProcessorTimes(meterStarting, times);
    // The counters are still switched on for other readers of the performance data, as
    // a starting meter always has.
    if (meterStarting) EnablePerformanceCounters();
    return ReadSystemProcessorTimes(times) ? ProcessorTimesRead::kRead : ProcessorTimesRead::kNoFigures;
}
