#pragma once

// Processor load of the whole machine, in percent, from the system's idle time and
// elapsed time, compared between two readings.

#include <cstdint>

#include "platform/processor_times.h"

// Where a meter gets its readings; the system's by default.
struct CpuUsageSource {
    ProcessorTimesRead (*read)(bool meterStarting, ProcessorTimes& times);
};
extern const CpuUsageSource kSystemCpuUsageSource;

// The load over an interval: (1 - idle / elapsed) x 100, rounded by adding 0.5 and
// truncating; negative figures give 0, figures above 100 are kept, and an interval of
// no time or a figure outside int gives 0.
int CpuLoadFromDifference(std::int64_t idleDifference, std::int64_t elapsedDifference);

class CCpuUsage {
public:
    explicit CCpuUsage(const CpuUsageSource& source = kSystemCpuUsageSource);
    virtual ~CCpuUsage();

    // 0 on the first measured call, then the load since the previous call. A call that
    // reads nothing answers 0 and keeps the previous reading as the reference.
    int GetCpuUsage();

    // Whether the latest GetCpuUsage read the processor times.
    bool LastRead() const { return lastRead_; }

private:
    const CpuUsageSource& source_;
    bool firstSample_ = true;
    bool lastRead_ = false;
    ProcessorTimes previous_;
};
