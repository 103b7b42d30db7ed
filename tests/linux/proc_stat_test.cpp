#include "platform/linux/proc_stat.h"

#include <gtest/gtest.h>

#include <vector>

#include "measure/cpu_usage.h"
#include "measure/perf_data.h"

namespace {
const std::string kCpu = std::string(TESKMOD_FIXTURES) + "cpu/";
}

TEST(ProcessorTimes, ReadsIdleAndElapsedPerProcessorIn100ns) {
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
        EXPECT_EQ(ReadProcessorTimes(kCpu + c.folder, c.ticks, times), c.ok) << c.folder;
        if (c.ok) {
            EXPECT_EQ(times.idle100ns, c.times.idle100ns) << c.folder;
            EXPECT_EQ(times.elapsed100ns, c.times.elapsed100ns) << c.folder;
        }
    }
}

TEST(ProcessorTimes, BlockCarriesThemToTheMeterWalk) {
    // Load between the two captures: 1 - 700 idle / 1600 elapsed ticks = 56.25 %.
    std::int64_t value[2], stamp[2];
    const char* folders[] = {"before/", "after/"};
    for (int i = 0; i < 2; ++i) {
        ProcessorTimes times{};
        ASSERT_TRUE(ReadProcessorTimes(kCpu + folders[i], 100, times));
        std::vector<std::uint8_t> block(kProcessorBlockSize);
        ASSERT_EQ(BuildProcessorBlock(times, block.data(), block.size()), kProcessorBlockSize);
        PerfBlockView view{block.data(), block.size()};
        std::int64_t object = FindPerfObject(view, kProcessorObjectIndex);
        ASSERT_GE(object, 0);
        value[i] = GetCounterValue(view, static_cast<std::size_t>(object),
                                   kProcessorTimeCounterIndex, "_Total");
        stamp[i] = PerfTimeStamp(view);
        EXPECT_EQ(value[i], times.idle100ns);
        EXPECT_EQ(stamp[i], times.elapsed100ns);
    }
    EXPECT_EQ(CpuLoadFromDifference(value[1] - value[0], stamp[1] - stamp[0]), 56);
}

TEST(ProcessorTimes, SmallBufferIsToldTheSizeAndLeftAlone) {
    std::vector<std::uint8_t> small(kProcessorBlockSize - 1, 0x5A);
    EXPECT_EQ(BuildProcessorBlock({1, 2}, small.data(), small.size()), kProcessorBlockSize);
    for (std::uint8_t b : small) ASSERT_EQ(b, 0x5A);
}

TEST(ProcessorTimes, SystemQueryAnswersLikeTheRegistry) {
    ProcessorTimes times{};
    ASSERT_TRUE(ReadProcessorTimes("/", 100, times));
    EXPECT_LE(times.idle100ns, times.elapsed100ns);

    std::vector<std::uint8_t> buffer(16);
    std::uint32_t size = 16;
    EXPECT_EQ(QueryPerformanceValue("238", buffer.data(), &size), kPerfQueryMoreData);
    EXPECT_EQ(size, kProcessorBlockSize);
    buffer.resize(size);
    EXPECT_EQ(QueryPerformanceValue("238", buffer.data(), &size), kPerfQueryOk);
    PerfBlockView view{buffer.data(), size};
    EXPECT_EQ(FindPerfObject(view, 238), static_cast<std::int64_t>(perf::kBlockSize));
    EXPECT_NE(QueryPerformanceValue("2", buffer.data(), &size), kPerfQueryOk);
}
