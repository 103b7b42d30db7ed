#include "platform/linux/proc_stat.h"

#include <gtest/gtest.h>

#include "measure/cpu_usage.h"

namespace {
const std::string kCpu = std::string(TESKMOD_FIXTURES) + "cpu/";
}

TEST(ProcStat, ReadsIdleAndElapsedPerProcessorIn100ns) {
    struct Case {
        const char* folder;
        long ticks;
        bool ok;
        ProcessorTimes times;
    };
    const Case cases[] = {
        // Two processors at 100 ticks per second: idle is idle plus I/O wait.
        {"before/", 100, true, {425000000, 500000000}},
        // Guest time is inside user time and not counted twice.
        {"after/", 100, true, {460000000, 580000000}},
        {"after/", 250, true, {184000000, 232000000}},
        // 256 processors after about two years: the counters times 10^7 pass 2^63.
        {"large/", 100, true, {586328125000000, 648828125000000}},
        {"garbled/", 100, false, {}},
        {"no_processors/", 100, false, {}},
        {"missing/", 100, false, {}},
        {"before/", 0, false, {}},
    };
    for (const Case& c : cases) {
        ProcessorTimes times{-1, -1};
        EXPECT_EQ(ReadProcStat(kCpu + c.folder, c.ticks, times), c.ok) << c.folder;
        ProcessorTimes expected = c.ok ? c.times : ProcessorTimes{-1, -1};
        EXPECT_EQ(times.idle100ns, expected.idle100ns) << c.folder;
        EXPECT_EQ(times.elapsed100ns, expected.elapsed100ns) << c.folder;
    }
}

TEST(ProcStat, LoadBetweenTwoCapturesFollowsTheTicks) {
    // 1 - 700 idle / 1600 elapsed ticks = 56.25 %.
    ProcessorTimes before, after;
    ASSERT_TRUE(ReadProcStat(kCpu + "before/", 100, before));
    ASSERT_TRUE(ReadProcStat(kCpu + "after/", 100, after));
    EXPECT_EQ(CpuLoadFromDifference(after.idle100ns - before.idle100ns,
                                    after.elapsed100ns - before.elapsed100ns),
              56);
}

TEST(ProcStat, SystemReadingHoldsThisMachinesTimes) {
    for (bool starting : {true, false}) {
        ProcessorTimes times{-1, -1};
        ASSERT_EQ(ReadProcessorTimes(starting, times), ProcessorTimesRead::kRead);
        EXPECT_GT(times.elapsed100ns, 0);
        EXPECT_GE(times.idle100ns, 0);
        EXPECT_LE(times.idle100ns, times.elapsed100ns);
    }
}
