#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "measure/perf_data.h"
#include "measure/sampler.h"
#include "platform/perf_source.h"

// Wine delivers a well-formed block with its time stamp but no objects; Windows
// delivers the Processor object, whose "_Total" counter must then be found.
TEST(SystemPerformanceData, BlockIsWellFormedAndTotalIsFoundWhenDelivered) {
    EXPECT_EQ(QueryOsClass(), OsClass::kNt5OrLater);
    PerfBlockView block = GetPerformanceData(238);
    ASSERT_GE(block.size, PerfDataBuffer::kInitialSize);
    EXPECT_EQ(std::memcmp(block.data, u"PERF", 8), 0);
    EXPECT_GT(PerfTimeStamp(block), 0);
    std::int64_t object = FindPerfObject(block, 238);
    if (object < 0) {
        std::printf("no Processor object delivered by this system\n");
        return;
    }
    EXPECT_GE(GetCounterValue(block, static_cast<std::size_t>(object), 6, "_Total"), 0);
}

TEST(SystemAdapters, EveryListedAdapterBindsToAnInterfaceRow) {
    std::vector<InterfaceMeter> table;
    for (int k = 0; k < kMaxAdapters; ++k) table.emplace_back();
    int count = EnumerateAdapters(table);
    ASSERT_GE(count, 0);
    for (int k = 0; k < count; ++k) {
        InterfaceRow row{};
        EXPECT_NE(table[k].InterfaceIndex(), 0u) << k;
        EXPECT_TRUE(ReadInterfaceRow(table[k].InterfaceIndex(), row)) << k;
    }
    std::printf("adapters metered: %d\n", count);
}
