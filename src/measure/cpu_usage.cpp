#include "measure/cpu_usage.h"

#include <climits>
#include <cmath>

const CpuUsageSource kSystemCpuUsageSource = {QueryOsClass, GetPerformanceData,
                                              EnablePerformanceCounters};

namespace {
struct CounterChoice {
    std::uint32_t object;
    std::uint32_t counter;
    const char* instance;
};
constexpr CounterChoice kNt4Choice = {2, 240, ""};  // System: total processor time
constexpr CounterChoice kNt5Choice = {238, 6, "_Total"};  // Processor: processor time

// Differences of values from outside wrap instead of overflowing.
std::int64_t WrappingDifference(std::int64_t now, std::int64_t before) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now) -
                                     static_cast<std::uint64_t>(before));
}
}  // namespace

int CpuLoadFromDifference(std::int64_t counterDifference, std::int64_t timeDifference) {
    double load = (1.0 - static_cast<double>(counterDifference) /
                             static_cast<double>(timeDifference)) * 100.0 + 0.5;
    if (!std::isfinite(load) || load < 0.0 || load >= static_cast<double>(INT_MAX) + 1.0) {
        return 0;
    }
    return static_cast<int>(load);
}

CCpuUsage::CCpuUsage(const CpuUsageSource& source) : source_(source) {}

CCpuUsage::~CCpuUsage() = default;

int CCpuUsage::GetCpuUsage() {
    OsClass osClass = source_.osClass();
    if (osClass != OsClass::kNt4 && osClass != OsClass::kNt5OrLater) return -1;
    if (firstSample_ && osClass == OsClass::kNt5OrLater) source_.enableCounters();

    const CounterChoice& choice = osClass == OsClass::kNt4 ? kNt4Choice : kNt5Choice;
    PerfBlockView block = source_.performanceData(choice.object);
    if (block.size == 0) return 0;  // no memory for the data: keep the reference

    std::int64_t object = FindPerfObject(block, choice.object);
    std::int64_t value = object < 0 ? 0
                                    : GetCounterValue(block, static_cast<std::size_t>(object),
                                                      choice.counter, choice.instance);
    std::int64_t stamp = PerfTimeStamp(block);

    if (firstSample_) {
        firstSample_ = false;
        previousValue_ = value;
        previousTime_ = stamp;
        return 0;
    }
    std::int64_t counterDifference = WrappingDifference(value, previousValue_);
    std::int64_t timeDifference = WrappingDifference(stamp, previousTime_);
    previousValue_ = value;
    previousTime_ = stamp;
    return CpuLoadFromDifference(counterDifference, timeDifference);
}
