#include "platform/linux/sys_net.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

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

TEST(SysNet, RowsCarryWholeCountersAndTheLinkSpeedPast32Bits) {
    struct Case {
        std::uint32_t index;
        bool ok;
        InterfaceRow row;  // speed, in, out
    };
    const Case cases[] = {
        {1, true, {0, 25792376, 25792376}},              // no speed file
        {2, true, {0, 7, 9}},                            // speed -1: unknown
        {3, true, {1000000000, 4294967306u, 548899}},    // in: 2^32 + 10
        {4, true, {0, 0, 0}},
        {5, true, {100000000000u, 123, 8589934593u}},    // 100 Gb/s; out 2^33 + 1
        {6, false, {}},                                  // not in proc/net/dev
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
        EXPECT_EQ(row.counterBits, 64u) << c.index;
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

// A copy of the fixture folder whose proc/net/dev a test rewrites.
class SysNetCopy : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(root_);
        std::filesystem::copy(kNet, root_, std::filesystem::copy_options::recursive);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void WriteDev(const std::string& eth0Line) {
        std::ofstream(root_ / "proc/net/dev") << "Inter-|\n face |\n"
                                              << "    lo: 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n"
                                              << eth0Line << "\n";
    }
    std::string Root() const { return root_.string() + "/"; }

    const std::filesystem::path root_ =
        std::filesystem::temp_directory_path() / ("tesk_sysnet_" + std::to_string(::getpid()));
};

TEST_F(SysNetCopy, KeptReaderScansAgainOnlyWhenTheInterfacesChange) {
    WriteDev("  eth0: 100 0 0 0 0 0 0 0 200 0 0 0 0 0 0 0");
    SysNet net(Root());
    InterfaceRow row{};
    ASSERT_TRUE(net.ReadRow(3, row));
    EXPECT_EQ(row.inOctets, 100u);
    EXPECT_EQ(row.speed, 1000000000u);

    // The same interfaces: new counters, no new scan (the changed folder goes unseen).
    WriteDev("  eth0: 150 0 0 0 0 0 0 0 260 0 0 0 0 0 0 0");
    std::filesystem::remove_all(root_ / "sys/class/net/eth0");
    ASSERT_TRUE(net.ReadRow(3, row));
    EXPECT_EQ(row.inOctets, 150u);
    EXPECT_EQ(row.outOctets, 260u);

    // Another interface in proc/net/dev: scanned again, and eth0 is gone.
    WriteDev("  eth1: 1 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0");
    EXPECT_FALSE(net.ReadRow(3, row));
}

// The same copy for a test that waits out its reader's time on the real clock.
class RealTimeSysNetCopy : public SysNetCopy {};

// The rows of one sample share a read of the counters; the next sample, or a listing
// of the interfaces, reads them anew.
TEST_F(RealTimeSysNetCopy, RowsReadCloseTogetherShareOneReadOfTheCounters) {
    using namespace std::chrono_literals;
    WriteDev("  eth0: 100 0 0 0 0 0 0 0 200 0 0 0 0 0 0 0");
    SysNet net(Root(), 1s);
    InterfaceRow row{};
    ASSERT_TRUE(net.ReadRow(3, row));
    WriteDev("  eth0: 150 0 0 0 0 0 0 0 260 0 0 0 0 0 0 0");
    ASSERT_TRUE(net.ReadRow(3, row));
    EXPECT_EQ(row.inOctets, 100u) << "a row read at once after another read the file again";

    std::this_thread::sleep_for(1100ms);
    ASSERT_TRUE(net.ReadRow(3, row));
    EXPECT_EQ(row.inOctets, 150u) << "a row read after the window came from the old read";

    WriteDev("  eth0: 170 0 0 0 0 0 0 0 280 0 0 0 0 0 0 0");
    std::vector<InterfaceTableRow> rows;
    ASSERT_TRUE(net.ReadTable(rows));
    WriteDev("  eth0: 190 0 0 0 0 0 0 0 300 0 0 0 0 0 0 0");
    ASSERT_TRUE(net.ReadRow(3, row));
    EXPECT_EQ(row.outOctets, 300u) << "a listing left its read to stand for the rows";
}
