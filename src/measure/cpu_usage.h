#pragma once

// Processor load of the whole machine, in percent, from the idle-time counter of the
// system's performance data and the block's time stamp, compared between two samples.

#include <cstdint>

#include "measure/perf_data.h"
#include "platform/perf_source.h"

// Where a meter gets its figures; the system's by default.
struct CpuUsageSource {
    OsClass (*osClass)();
    PerfBlockView (*performanceData)(std::uint32_t objectIndex);
    int (*enableCounters)();
};
extern const CpuUsageSource kSystemCpuUsageSource;

// The load over an interval: (1 - idle / elapsed) x 100, rounded by adding 0.5 and
// truncating; negative figures give 0, figures above 100 are kept, and an interval of
// no time or a figure outside int gives 0.
int CpuLoadFromDifference(std::int64_t counterDifference, std::int64_t timeDifference);

class CCpuUsage {
public:
    explicit CCpuUsage(const CpuUsageSource& source = kSystemCpuUsageSource);
    virtual ~CCpuUsage();

    // 0 on the first measured call, then the load since the previous call; -1 on
    // systems outside the NT family.
    int GetCpuUsage();

private:
    const CpuUsageSource& source_;
    bool firstSample_ = true;
    std::int64_t previousValue_ = 0;
    std::int64_t previousTime_ = 0;
};
