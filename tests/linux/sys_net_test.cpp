#include "platform/linux/sys_net.h"

#include <gtest/gtest.h>

namespace {
const std::string kNet = std::string(TESKMOD_FIXTURES) + "net/";
}

TEST(SysNet, AdaptersAreTheNonLoopbackInterfacesByIndex) {
    std::vector<std::string> names;
    EXPECT_EQ(ListSysNetAdapters(kNet, names), AdapterListResult::kListed);
    EXPECT_EQ(names, (std::vector<std::string>{"wlan0", "eth0", "ifb0", "fast0", "gone0"}));

    std::vector<InterfaceTableRow> rows;
    ASSERT_TRUE(ReadSysNetTable(kNet, rows));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].index, 1u);
    EXPECT_EQ(rows[0].description, "lo");
    EXPECT_EQ(rows[2].index, 3u);
    EXPECT_EQ(rows[2].description, "eth0");

    names.clear();
    rows.clear();
    EXPECT_EQ(ListSysNetAdapters(kNet + "missing/", names), AdapterListResult::kReadFailed);
    EXPECT_FALSE(ReadSysNetTable(kNet + "missing/", rows));
}

TEST(SysNet, RowsKeepLowOctetBitsAndConvertLinkSpeed) {
    struct Case {
        std::uint32_t index;
        bool ok;
        InterfaceRow row;  // speed, in, out
    };
    const Case cases[] = {
        {1, true, {0, 25792376, 25792376}},      // no speed file
        {2, true, {0, 7, 9}},                    // speed -1: unknown
        {3, true, {1000000000, 10, 548899}},     // in: 2^32 + 10
        {4, true, {0, 0, 0}},
        {5, true, {0xFFFFFFFFu, 123, 1}},        // 100 Gb/s held at 32 bits; out 2^33 + 1
        {6, false, {}},                          // not in proc/net/dev
        {0, false, {}},
        {99, false, {}},
    };
    for (const Case& c : cases) {
        InterfaceRow row{};
        EXPECT_EQ(ReadSysNetRow(kNet, c.index, row), c.ok) << c.index;
        if (!c.ok) continue;
        EXPECT_EQ(row.speed, c.row.speed) << c.index;
        EXPECT_EQ(row.inOctets, c.row.inOctets) << c.index;
        EXPECT_EQ(row.outOctets, c.row.outOctets) << c.index;
    }
}

TEST(SysNet, SystemAdaptersHaveRows) {
    std::vector<std::string> names;
    ASSERT_EQ(ListNetworkAdapters(names), AdapterListResult::kListed);
    std::vector<InterfaceTableRow> rows;
    ASSERT_TRUE(ReadInterfaceTable(rows));
    for (const std::string& name : names) {
        EXPECT_NE(name, "lo");
        int matches = 0;
        for (const InterfaceTableRow& r : rows) {
            InterfaceRow row{};
            if (r.description != name) continue;
            ++matches;
            EXPECT_TRUE(ReadInterfaceRow(r.index, row)) << name;
        }
        EXPECT_EQ(matches, 1) << name;
    }
}
