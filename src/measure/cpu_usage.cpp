#include "measure/cpu_usage.h"

#include <climits>
#include <cmath>

const CpuUsageSource kSystemCpuUsageSource = {ReadProcessorTimes};

namespace {
// Differences of values from outside wrap instead of overflowing.
std::int64_t WrappingDifference(std::int64_t now, std::int64_t before) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now) -
                                     static_cast<std::uint64_t>(before));
}
}  // namespace

int CpuLoadFromDifference(std::int64_t idleDifference, std::int64_t elapsedDifference) {
    double load = (1.0 - static_cast<double>(idleDifference) /
                             static_cast<double>(elapsedDifference)) * 100.0 + 0.5;
    if (!std::isfinite(load) || load < 0.0 || load >= static_cast<double>(INT_MAX) + 1.0) {
        return 0;
    }
    return static_cast<int>(load);
}

CCpuUsage::CCpuUsage(const CpuUsageSource& source) : source_(source) {}

CCpuUsage::~CCpuUsage() = default;

int CCpuUsage::GetCpuUsage() {
    ProcessorTimes now;
    const ProcessorTimesRead read = source_.read(firstSample_, now);
    lastRead_ = read == ProcessorTimesRead::kRead;
    switch (read) {
        case ProcessorTimesRead::kNoFigures:
            return 0;  // the reference stays for the next reading
        case ProcessorTimesRead::kRead:
            break;
    }
    ProcessorTimes before = previous_;
    previous_ = now;
    if (firstSample_) {
        firstSample_ = false;
        return 0;
    }
    return CpuLoadFromDifference(WrappingDifference(now.idle100ns, before.idle100ns),
                                 WrappingDifference(now.elapsed100ns, before.elapsed100ns));
}
