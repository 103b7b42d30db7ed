#include "measure/cpu_usage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>
#include <vector>

TEST(CpuLoadFromDifference, RoundsTruncatesAndRejects) {
    struct Case {
        std::int64_t idle, elapsed;
        int load;
    };
    const Case cases[] = {
        {1000, 1000, 0},      // 0.5 truncated
        {500, 1000, 50},      // 50.5 truncated
        {0, 1000, 100},       // idle time stood still
        {1500, 1000, 0},      // more idle than time: negative
        {-1000, 1000, 200},   // idle counter reset: kept above 100
        {5, 0, 0},            // no time passed
        {0, 0, 0},
        {-INT64_MAX, 1, 0},   // beyond int
        {250, 10000, 98},     // 98.0 after rounding
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CpuLoadFromDifference(c.idle, c.elapsed), c.load) << c.idle << "/" << c.elapsed;
    }
}

namespace {
struct Reading {
    ProcessorTimesRead answer;
    ProcessorTimes times;
};

// A scripted system: the readings it gives one after another, and whether each
// reading was asked for by a starting meter.
struct FakeSystem {
    static inline std::vector<Reading> script;
    static inline std::size_t next = 0;
    static inline std::vector<bool> starting;

    static ProcessorTimesRead Read(bool meterStarting, ProcessorTimes& times) {
        starting.push_back(meterStarting);
        const Reading& r = script.at(next++);
        if (r.answer == ProcessorTimesRead::kRead) times = r.times;
        return r.answer;
    }
    static void Reset(std::vector<Reading> readings) {
        script = std::move(readings);
        next = 0;
        starting.clear();
    }
};
const CpuUsageSource kFake = {FakeSystem::Read};

constexpr auto kRead = ProcessorTimesRead::kRead;
constexpr auto kNothing = ProcessorTimesRead::kNoFigures;
Reading At(std::int64_t elapsed, std::int64_t idle) { return {kRead, {idle, elapsed}}; }
}  // namespace

TEST(CCpuUsage, FirstReadingIsTheReferenceThenEachCallMeasuresItsInterval) {
    struct Case {
        const char* what;
        std::vector<Reading> readings;
        std::vector<int> loads;
        std::vector<bool> starting;  // as each reading was asked for
    };
    const Case cases[] = {
        {"intervals measured one after another",
         {At(1000, 100), At(2000, 600), At(4000, 2600)}, {0, 50, 0}, {true, false, false}},
        {"idle that stands still reads 100 while time runs",
         {At(1000, -1), At(2000, -1), At(3000, -1)}, {0, 100, 100}, {true, false, false}},
        {"nothing read keeps the reference",
         {At(1000, 0), {kNothing, {}}, At(3000, 1000)}, {0, 0, 50}, {true, false, false}},
        {"nothing read at first leaves the meter starting",
         {{kNothing, {}}, At(1000, 0), At(2000, 250)}, {0, 0, 75}, {true, true, false}},
        {"figures that wrap past 2^63 still give their difference",
         {At(INT64_MAX - 499, INT64_MAX - 99), At(INT64_MIN + 500, INT64_MIN + 400)}, {0, 50},
         {true, false}},
    };
    for (const Case& c : cases) {
        FakeSystem::Reset(c.readings);
        CCpuUsage meter(kFake);
        std::vector<int> loads;
        for (std::size_t i = 0; i < c.loads.size(); ++i) loads.push_back(meter.GetCpuUsage());
        EXPECT_EQ(loads, c.loads) << c.what;
        EXPECT_EQ(FakeSystem::starting, c.starting) << c.what;
    }
}

TEST(RealTimeCCpuUsage, SystemMeterGivesAPlausibleLoad) {
    CCpuUsage meter;
    EXPECT_EQ(meter.GetCpuUsage(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int load = meter.GetCpuUsage();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}
