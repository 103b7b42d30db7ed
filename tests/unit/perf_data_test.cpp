#include "platform/perf_data.h"

#include <gtest/gtest.h>

#include <optional>

#include "perf_block_builder.h"

namespace {
// System object: no instances, total processor time is 240.
const TestObject kSystemObject = {2, {250, 240}, true, {11, 4444}, {}};
// Its processor time: the counter of an object without instances.
constexpr PerfCounterChoice kSystemObjectTime = {2, 240, ""};
// Processor object: processor time (6) per instance.
const TestObject kProcessorObject = {238, {142, 6}, false, {},
                                     {{u"0", {1, 100}}, {u"1", {2, 200}}, {u"_Total", {3, 150}}}};

std::optional<std::int64_t> LookUp(const std::vector<std::uint8_t>& block, std::uint32_t object,
                                   std::uint32_t counter, const char* instance) {
    std::int64_t at = FindPerfObject(ViewOf(block), object);
    if (at < 0) return std::nullopt;
    return GetCounterValue(ViewOf(block), static_cast<std::size_t>(at), counter, instance);
}
}  // namespace

TEST(PerfDataWalk, FindsCounterOfObjectAndInstance) {
    struct Case {
        const char* what;
        std::vector<TestObject> objects;
        std::uint32_t object, counter;
        const char* instance;
        std::optional<std::int64_t> expected;
    };
    const TestObject upperTotal = {238, {6}, false, {}, {{u"_TOTAL", {77}}}};
    const TestObject noInstance = {238, {6}, false, {}, {}};
    const TestObject nonAscii = {238, {6}, false, {}, {{u"_T\u00f6tal", {5}}}};
    const Case cases[] = {
        {"object without instances", {kSystemObject}, 2, 240, "", 4444},
        {"_Total among instances", {kSystemObject, kProcessorObject}, 238, 6, "_Total", 150},
        {"case of the name ignored", {upperTotal}, 238, 6, "_Total", 77},
        {"wanted name in other case", {kProcessorObject}, 238, 6, "_total", 150},
        {"instance missing", {kProcessorObject}, 238, 6, "_Other", kPerfInstanceMissing},
        {"no instances at all", {noInstance}, 238, 6, "_Total", kPerfInstanceMissing},
        {"non-ASCII name does not match", {nonAscii}, 238, 6, "_Total", kPerfInstanceMissing},
        {"counter missing reads 0", {kProcessorObject}, 238, 7, "_Total", 0},
        {"object missing", {kSystemObject}, 238, 6, "_Total", std::nullopt},
        {"no objects", {}, 2, 240, "", std::nullopt},
    };
    for (const Case& c : cases) {
        auto block = BuildPerfBlock(123, c.objects);
        EXPECT_EQ(LookUp(block, c.object, c.counter, c.instance), c.expected) << c.what;
        EXPECT_EQ(PerfTimeStamp(ViewOf(block)), 123) << c.what;
    }
}

TEST(PerfDataWalk, EveryTruncationStaysInsideTheBlock) {
    // Copied into a buffer of exactly the cut length, so a read past it is caught by
    // the address sanitizer; the value is either found whole or not at all.
    auto full = BuildPerfBlock(99, {kSystemObject, kProcessorObject});
    for (std::size_t length = 0; length <= full.size(); ++length) {
        std::vector<std::uint8_t> cut(full.begin(), full.begin() + length);
        auto value = LookUp(cut, 238, 6, "_Total");
        if (value) {
            EXPECT_TRUE(*value == 150 || *value == 0 || *value == -1) << length;
        }
        auto system = LookUp(cut, 2, 240, "");
        if (system) {
            EXPECT_TRUE(*system == 4444 || *system == 0) << length;
        }
        EXPECT_EQ(PerfTimeStamp(ViewOf(cut)), length >= perf::kBlockPerfTime100nSec + 8 ? 99 : 0);
    }
    EXPECT_EQ(LookUp(full, 238, 6, "_Total"), 150);
}

TEST(PerfDataWalk, HostileLengthsAndOffsetsNeitherOverrunNorHang) {
    auto base = BuildPerfBlock(1, {kProcessorObject});
    const std::size_t object = perf::kBlockSize;
    const std::size_t def = object + perf::kObjectSize;  // counter 142, then counter 6
    const std::size_t firstInstance = def + 2 * perf::kCounterSize;
    struct Patch {
        std::size_t at;
        std::uint32_t value;
    };
    struct Case {
        const char* what;
        std::vector<Patch> patches;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"header length past the end", {{perf::kBlockHeaderLength, 0xFFFFFFF0u}}, std::nullopt},
        {"many objects of length 0",
         {{perf::kBlockNumObjectTypes, 0xFFFFFFFFu},
          {object + perf::kObjectTotalByteLength, 0},
          {object + perf::kObjectNameTitleIndex, 5}},
         std::nullopt},
        {"object length wraps 32 bits",
         {{perf::kBlockNumObjectTypes, 3},
          {object + perf::kObjectTotalByteLength, 0xFFFFFFF0u},
          {object + perf::kObjectNameTitleIndex, 5}},
         std::nullopt},
        {"counter header past the end", {{object + perf::kObjectHeaderLength, 0x7FFFFFFFu}}, 0},
        {"endless counter definitions",
         {{object + perf::kObjectNumCounters, 0xFFFFFFFFu}, {def + perf::kCounterByteLength, 0}},
         0},
        {"counter offset past the end",
         {{def + perf::kCounterSize + perf::kCounterOffset, 0xFFFFFFF8u}}, 0},
        {"instances past the end", {{object + perf::kObjectDefinitionLength, 0xFFFFFF00u}},
         kPerfInstanceMissing},
        {"huge instance count", {{object + perf::kObjectNumInstances, 0x7FFFFFFFu}}, 150},
        {"name offset past the end", {{firstInstance + perf::kInstanceNameOffset, 0xFFFFFFFFu}},
         150},
        {"instance length past the end",
         {{firstInstance + perf::kInstanceByteLength, 0xFFFFFF00u}}, kPerfInstanceMissing},
        {"instances that do not move on",
         {{object + perf::kObjectNumInstances, 0x7FFFFFFFu},
          {firstInstance + perf::kInstanceByteLength, 0},
          {firstInstance + perf::kInstanceNameOffset, 0xFFFF0000u}},
         kPerfInstanceMissing},
    };
    for (const Case& c : cases) {
        auto block = base;
        for (const Patch& p : c.patches) Put32(block, p.at, p.value);
        EXPECT_EQ(LookUp(block, 238, 6, "_Total"), c.expected) << c.what;
    }
}

TEST(PerfDataWalk, NameRunningToTheEndOfTheBlockMatchesNothing) {
    auto block = BuildPerfBlock(1, {{238, {6}, false, {}, {{u"_Total", {42}}}}});
    ASSERT_EQ(LookUp(block, 238, 6, "_Total"), 42);
    // Cut the block inside the name, before its terminating zero.
    std::size_t name = perf::kBlockSize + perf::kObjectSize + perf::kCounterSize + perf::kInstanceSize;
    block.resize(name + 6);
    EXPECT_EQ(LookUp(block, 238, 6, "_Total"), kPerfInstanceMissing);
}

TEST(ProcessorTimesOfBlock, ChosenCounterIsTheIdleTimeAndTheStampTheElapsedTime) {
    struct Case {
        const char* what;
        std::vector<TestObject> objects;
        const PerfCounterChoice& choice;
        std::int64_t idle;
    };
    const Case cases[] = {
        {"newer systems: the _Total instance", {kSystemObject, kProcessorObject},
         kTotalProcessorTime, 150},
        {"an object without instances: its only counter block", {kProcessorObject, kSystemObject},
         kSystemObjectTime, 4444},
        {"object missing reads 0", {kSystemObject}, kTotalProcessorTime, 0},
        {"instance missing reads -1",
         {{238, {6}, false, {}, {{u"0", {1}}}}}, kTotalProcessorTime, kPerfInstanceMissing},
        {"block without objects", {}, kTotalProcessorTime, 0},
    };
    for (const Case& c : cases) {
        ProcessorTimes times = ProcessorTimesOfBlock(ViewOf(BuildPerfBlock(777, c.objects)), c.choice);
        EXPECT_EQ(times.idle100ns, c.idle) << c.what;
        EXPECT_EQ(times.elapsed100ns, 777) << c.what;
    }
    std::vector<std::uint8_t> zeroed(PerfDataBuffer::kInitialSize, 0);
    ProcessorTimes times = ProcessorTimesOfBlock(ViewOf(zeroed), kTotalProcessorTime);
    EXPECT_EQ(times.idle100ns, 0);
    EXPECT_EQ(times.elapsed100ns, 0) << "the zeroed buffer of a failed query has no time stamp";
}

namespace {
// A query that delivers a block of `needed` bytes and answers "more data" while the
// buffer is smaller, leaving the size argument as `leftSize` says.
struct GrowingQuery {
    static inline std::uint32_t needed = 0;
    static inline bool leaveZeroSize = false;
    static inline bool fail = false;
    static inline std::vector<std::uint32_t> sizesSeen;
    static inline std::string nameSeen;

    static PerfQueryAnswer Query(const char* name, std::uint8_t* buffer, std::uint32_t* size) {
        nameSeen = name;
        sizesSeen.push_back(*size);
        if (*size < needed) {
            if (leaveZeroSize) *size = 0;
            return PerfQueryAnswer::kMoreData;
        }
        buffer[needed - 1] = 0xAB;  // last byte of the delivered block
        if (fail) return PerfQueryAnswer::kFailed;
        *size = needed;
        return PerfQueryAnswer::kOk;
    }
    static void Reset(std::uint32_t bytes) {
        needed = bytes;
        leaveZeroSize = false;
        fail = false;
        sizesSeen.clear();
    }
};
}  // namespace

TEST(PerfDataBuffer, GrowsByStepsUntilTheDataFitsAndKeepsTheSize) {
    struct Case {
        std::uint32_t needed;
        bool leaveZeroSize;
        std::vector<std::uint32_t> sizes;
    };
    const Case cases[] = {
        {1000, false, {102400}},
        {102400, false, {102400}},
        {102401, false, {102400, 112640}},
        {125000, false, {102400, 112640, 122880, 133120}},
        // A query that reports no size still makes the buffer grow.
        {110000, true, {102400, 112640}},
    };
    for (const Case& c : cases) {
        PerfDataBuffer buffer;
        GrowingQuery::Reset(c.needed);
        GrowingQuery::leaveZeroSize = c.leaveZeroSize;
        PerfBlockView view = buffer.Query(238, GrowingQuery::Query);
        EXPECT_EQ(GrowingQuery::sizesSeen, c.sizes) << c.needed;
        EXPECT_EQ(GrowingQuery::nameSeen, "238");
        ASSERT_GE(view.size, c.needed);
        EXPECT_EQ(view.data[c.needed - 1], 0xAB) << c.needed;

        // The next query starts from the grown size and finds the buffer zeroed.
        GrowingQuery::Reset(1);
        view = buffer.Query(2, GrowingQuery::Query);
        EXPECT_EQ(GrowingQuery::sizesSeen, std::vector<std::uint32_t>{c.sizes.back()});
        EXPECT_EQ(GrowingQuery::nameSeen, "2");
        EXPECT_EQ(view.size, c.sizes.back());
        EXPECT_EQ(view.data[c.needed - 1], c.needed == 1 ? 0xAB : 0) << c.needed;
    }
}

TEST(PerfDataBuffer, FailedQueryLeavesAnEmptyBlockAndEndlessGrowthStops) {
    PerfDataBuffer buffer;
    GrowingQuery::Reset(500);
    GrowingQuery::fail = true;
    PerfBlockView view = buffer.Query(238, GrowingQuery::Query);
    ASSERT_EQ(view.size, PerfDataBuffer::kInitialSize);
    EXPECT_EQ(view.data[499], 0) << "a failed query's bytes were kept";
    EXPECT_EQ(FindPerfObject(view, 238), -1);
    EXPECT_EQ(PerfTimeStamp(view), 0);

    GrowingQuery::Reset(0xFFFFFFFFu);  // never fits
    view = buffer.Query(238, GrowingQuery::Query);
    EXPECT_EQ(view.size, 0u);
    EXPECT_LT(GrowingQuery::sizesSeen.size(), 10000u);
}
