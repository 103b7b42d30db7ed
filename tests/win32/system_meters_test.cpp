#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "measure/perf_data.h"
#include "measure/sampler.h"
#include "platform/perf_source.h"
#include "platform/win32/interface_row_readers.h"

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

// Every interface row reads both ways; the meters take the 64-bit row wherever the system
// has the call, and the 32-bit one only where it does not, so a meter never mixes them.
TEST(SystemAdapters, InterfaceRowsAre64BitWhereTheSystemHasThem) {
    std::vector<InterfaceTableRow> rows;
    ASSERT_TRUE(ReadInterfaceTable(rows));
    ASSERT_FALSE(rows.empty()) << "not even a loopback interface";
    HMODULE helper = GetModuleHandleA("iphlpapi.dll");
    const bool wide = helper != nullptr && GetProcAddress(helper, "GetIfEntry2") != nullptr;
    for (const InterfaceTableRow& r : rows) {
        SCOPED_TRACE(r.description);
        InterfaceRow narrow{}, widened{}, chosen{};
        ASSERT_TRUE(ReadInterfaceRow32(r.index, narrow));
        EXPECT_EQ(narrow.counterBits, 32u);
        EXPECT_LE(narrow.speed, 0xFFFFFFFFu);
        EXPECT_EQ(ReadInterfaceRow64(r.index, widened), wide);
        ASSERT_TRUE(ReadInterfaceRow(r.index, chosen));
        EXPECT_EQ(chosen.counterBits, wide ? 64u : 32u);
        if (wide) {
            EXPECT_EQ(widened.counterBits, 64u);
            EXPECT_NE(widened.speed, ~std::uint64_t{0}) << "an unknown speed reads 0";
        }
    }
    InterfaceRow none{};
    EXPECT_FALSE(ReadInterfaceRow32(0x7FFFFFF0u, none));
    EXPECT_FALSE(ReadInterfaceRow64(0x7FFFFFF0u, none));
}
