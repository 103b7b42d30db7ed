#include "measure/cpu_usage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

#include "perf_block_builder.h"

TEST(CpuLoadFromDifference, RoundsTruncatesAndRejects) {
    struct Case {
        std::int64_t counter, time;
        int load;
    };
    const Case cases[] = {
        {1000, 1000, 0},      // 0.5 truncated
        {500, 1000, 50},      // 50.5 truncated
        {0, 1000, 100},       // idle counter stood still
        {1500, 1000, 0},      // more idle than time: negative
        {-1000, 1000, 200},   // counter reset: kept above 100
        {5, 0, 0},            // no time passed
        {0, 0, 0},
        {-INT64_MAX, 1, 0},   // beyond int
        {250, 10000, 98},     // 98.0 after rounding
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CpuLoadFromDifference(c.counter, c.time), c.load) << c.counter << "/" << c.time;
    }
}

namespace {
// A scripted system: its class, the blocks it delivers one after another, and how
// often each call was made.
struct FakeSystem {
    static inline OsClass osClass = OsClass::kNt5OrLater;
    static inline std::vector<std::vector<std::uint8_t>> blocks;
    static inline std::size_t next = 0;
    static inline int enableCalls = 0;
    static inline std::vector<std::uint32_t> objectsAsked;

    static OsClass Class() { return osClass; }
    static PerfBlockView Data(std::uint32_t object) {
        objectsAsked.push_back(object);
        const auto& b = blocks.at(next < blocks.size() ? next++ : blocks.size() - 1);
        return ViewOf(b);
    }
    static int Enable() { return ++enableCalls, 1; }
    static void Reset(OsClass c, std::vector<std::vector<std::uint8_t>> script) {
        osClass = c;
        blocks = std::move(script);
        next = 0;
        enableCalls = 0;
        objectsAsked.clear();
    }
};
const CpuUsageSource kFake = {FakeSystem::Class, FakeSystem::Data, FakeSystem::Enable};

std::vector<std::uint8_t> ProcessorBlock(std::int64_t stamp, std::int64_t idle) {
    return BuildPerfBlock(stamp, {{238, {6}, false, {}, {{u"0", {1}}, {u"_Total", {idle}}}}});
}
std::vector<std::uint8_t> SystemBlock(std::int64_t stamp, std::int64_t idle) {
    return BuildPerfBlock(stamp, {{2, {240}, true, {idle}, {}}});
}
}  // namespace

TEST(CCpuUsage, FirstCallRecordsThenEachCallMeasuresItsInterval) {
    struct Case {
        const char* what;
        OsClass osClass;
        std::vector<std::vector<std::uint8_t>> blocks;
        std::vector<int> loads;
        int enableCalls;
        std::uint32_t object;
    };
    const Case cases[] = {
        {"newer system", OsClass::kNt5OrLater,
         {ProcessorBlock(1000, 100), ProcessorBlock(2000, 600), ProcessorBlock(4000, 2600)},
         {0, 50, 0},
         1,
         238},
        {"older system reads the System object", OsClass::kNt4,
         {SystemBlock(0, 0), SystemBlock(10000, 2500)},
         {0, 75},
         0,
         2},
        {"missing object reads 100 while time runs", OsClass::kNt5OrLater,
         {SystemBlock(1000, 5), SystemBlock(2000, 5), SystemBlock(3000, 5)},
         {0, 100, 100},
         1,
         238},
        {"missing instance reads 100 while time runs", OsClass::kNt5OrLater,
         {BuildPerfBlock(10, {{238, {6}, false, {}, {{u"0", {1}}}}}),
          BuildPerfBlock(20, {{238, {6}, false, {}, {{u"0", {9}}}}})},
         {0, 100},
         1,
         238},
        {"empty block after a failed query", OsClass::kNt5OrLater,
         {BuildPerfBlock(0, {}), ProcessorBlock(0, 0)},
         {0, 0},
         1,
         238},
    };
    for (const Case& c : cases) {
        FakeSystem::Reset(c.osClass, c.blocks);
        CCpuUsage meter(kFake);
        std::vector<int> loads;
        for (std::size_t i = 0; i < c.loads.size(); ++i) loads.push_back(meter.GetCpuUsage());
        EXPECT_EQ(loads, c.loads) << c.what;
        EXPECT_EQ(FakeSystem::enableCalls, c.enableCalls) << c.what;
        EXPECT_EQ(FakeSystem::objectsAsked.front(), c.object) << c.what;
    }
}

TEST(CCpuUsage, SystemsOutsideTheNtFamilyAlwaysAnswerMinusOne) {
    for (OsClass c : {OsClass::k9x, OsClass::kOther}) {
        FakeSystem::Reset(c, {ProcessorBlock(1, 1)});
        CCpuUsage meter(kFake);
        EXPECT_EQ(meter.GetCpuUsage(), -1);
        EXPECT_EQ(meter.GetCpuUsage(), -1);
        EXPECT_EQ(FakeSystem::enableCalls, 0);
        EXPECT_TRUE(FakeSystem::objectsAsked.empty());
    }
}

TEST(CCpuUsage, NoMemoryForTheDataKeepsTheReference) {
    static const std::vector<std::uint8_t> first = ProcessorBlock(1000, 0);
    static const std::vector<std::uint8_t> last = ProcessorBlock(3000, 1000);
    static int call = 0;
    call = 0;
    const CpuUsageSource source = {
        FakeSystem::Class,
        [](std::uint32_t) -> PerfBlockView {
            ++call;
            if (call == 1) return ViewOf(first);
            if (call == 2) return {nullptr, 0};
            return ViewOf(last);
        },
        FakeSystem::Enable};
    FakeSystem::Reset(OsClass::kNt5OrLater, {});
    CCpuUsage meter(source);
    EXPECT_EQ(meter.GetCpuUsage(), 0);
    EXPECT_EQ(meter.GetCpuUsage(), 0);
    EXPECT_EQ(meter.GetCpuUsage(), 50) << "measured from the first block, over both intervals";
}

TEST(CCpuUsage, SystemMeterGivesAPlausibleLoad) {
    CCpuUsage meter;
    EXPECT_EQ(meter.GetCpuUsage(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int load = meter.GetCpuUsage();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}
