// The data-center lists of the settings file spread over the hosts the server connects to.
#include "program/server_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debug_screen_probe.h"
#include "settings_fixture.h"

namespace {

// A null text leaves the key out.
std::string DataCenterSection(const char* ip, const char* port, const char* freq,
                              const char* portKey = "PORT") {
    std::string body = "[SYSTEM]\nPort=5111\n[DataCenter]\n";
    if (ip) body += std::string("IP=") + ip + "\n";
    if (port) body += std::string(portKey) + "=" + port + "\n";
    if (freq) body += std::string("Send_Freq=") + freq + "\n";
    return body;
}

struct Host {
    std::string address;
    int port;
    int period;
};

struct Case {
    const char* what;
    std::string ip;  // "<none>": no IP key
    const char* port;
    const char* freq;
    std::vector<Host> hosts;
};

const std::string k56(56, '7');
// Blanks inside the list carry it past the 255 characters of a fixed buffer.
const std::string kLongList = "10.0.0.1;" + std::string(300, ' ') + "10.0.0.2";

const std::vector<Case> kCases = {
    {"one port serves every host", "192.168.1.20;192.168.1.21", "502", nullptr,
     {{"192.168.1.20", 502, 300}, {"192.168.1.21", 502, 300}}},
    {"a short list repeats its last value", "10.0.0.1;10.0.0.2;10.0.0.3", "502;503", nullptr,
     {{"10.0.0.1", 502, 300}, {"10.0.0.2", 503, 300}, {"10.0.0.3", 503, 300}}},
    {"zero and non-numbers stand for 504", "10.0.0.1;10.0.0.2", "0;abc", nullptr,
     {{"10.0.0.1", 504, 300}, {"10.0.0.2", 504, 300}}},
    {"a zero period stands for 300", "10.0.0.1", nullptr, "0", {{"10.0.0.1", 504, 300}}},
    {"missing PORT and Send_Freq take 504 and 300", "10.0.0.1", nullptr, nullptr,
     {{"10.0.0.1", 504, 300}}},
    {"empty PORT and Send_Freq take 504 and 300", "10.0.0.1;10.0.0.2", "", "",
     {{"10.0.0.1", 504, 300}, {"10.0.0.2", 504, 300}}},
    {"a trailing separator makes no host", "10.0.0.1;", "600", nullptr, {{"10.0.0.1", 600, 300}}},
    {"blanks around items are no part of them", "127.0.0.1; 127.0.0.2 ;\t127.0.0.3", "600", "5",
     {{"127.0.0.1", 600, 5}, {"127.0.0.2", 600, 5}, {"127.0.0.3", 600, 5}}},
    {"an empty item is left out and keeps its position", "10.0.0.1;;10.0.0.2", "600;601;602", "5",
     {{"10.0.0.1", 600, 5}, {"10.0.0.2", 602, 5}}},
    {"names and IPv6 addresses are left out, positions kept", "host.example;::1;10.0.0.3", "1;2;3",
     "7;8;9", {{"10.0.0.3", 3, 9}}},
    {"a list of names only has no host", "a;;b", "600", nullptr, {}},
    {"almost addresses are no addresses", "1.2.3;1.2.3.4.5;256.1.1.1", nullptr, nullptr, {}},
    {"PORT is not read without hosts", "", "600", "5", {}},
    {"missing IP means no hosts", "<none>", "600", "5", {}},
    {"first item 0, then 700", "10.0.0.1;10.0.0.2;10.0.0.3", "0;700", nullptr,
     {{"10.0.0.1", 504, 300}, {"10.0.0.2", 700, 300}, {"10.0.0.3", 700, 300}}},
    {"items beyond the hosts are ignored", "10.0.0.1;10.0.0.2", "700;800;900", nullptr,
     {{"10.0.0.1", 700, 300}, {"10.0.0.2", 800, 300}}},
    {"values above 65535 are held at 65535, not cut to 16 bits", "10.0.0.1", "70000", "65536",
     {{"10.0.0.1", 65535, 65535}}},
    {"negative values are held at 1", "10.0.0.1;10.0.0.2", "1;-1", "-1",
     {{"10.0.0.1", 1, 1}, {"10.0.0.2", 1, 1}}},
    {"only three positions are hosts", "1.1.1.1;2.2.2.2;3.3.3.3;4.4.4.4", "1;2;3;4", nullptr,
     {{"1.1.1.1", 1, 300}, {"2.2.2.2", 2, 300}, {"3.3.3.3", 3, 300}}},
    {"a fourth address does not move up past left-out names", "a;b;c;4.4.4.4", nullptr, nullptr, {}},
    {"an address that does not fit is left out, positions kept", "1.1.1.1;" + k56 + ";3.3.3.3",
     "1;2;3", nullptr, {{"1.1.1.1", 1, 300}, {"3.3.3.3", 3, 300}}},
    {"a list longer than 255 characters is read whole", kLongList, "1;2", nullptr,
     {{"10.0.0.1", 1, 300}, {"10.0.0.2", 2, 300}}},
};

TEST(DataCenterSettings, ListsSpreadOverTheHosts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SettingsFixtureFile file(DataCenterSection(c.ip == "<none>" ? nullptr : c.ip.c_str(), c.port, c.freq));
        DataCenterTableData table;
        std::memset(&table, 0x5A, sizeof(table));  // stale contents must not survive
        ReadDataCenterSettings(file.path(), table);
        ASSERT_EQ(table.count, static_cast<int>(c.hosts.size()));
        for (std::size_t i = 0; i < c.hosts.size(); ++i) {
            EXPECT_EQ(table.hosts[i].address, c.hosts[i].address) << "host " << i;
            EXPECT_EQ(table.hosts[i].port, c.hosts[i].port) << "host " << i;
            EXPECT_EQ(table.hosts[i].sendPeriod, c.hosts[i].period) << "host " << i;
        }
    }
}

TEST(DataCenterSettings, WhatIsLeftOutOrHeldIsReported) {
    DataCenterTableData table;
    std::string list = " host.example ;" + k56 + ";10.0.0.3;a;b";
    DataCenterListReport report = SplitDataCenterAddresses(list.c_str(), table);
    EXPECT_EQ(report.itemsIgnored, 2);
    EXPECT_EQ(report.leftOut, (std::vector<std::string>{"host.example", k56}));
    EXPECT_EQ(table.count, 3);

    std::vector<ClampedItem> held = ParseDataCenterList("70000;0;-5;65535", table, &DataCenterHost::port, 504);
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].item, 0);
    EXPECT_EQ(held[0].value, 70000);
    EXPECT_EQ(held[0].kept, 65535);
    EXPECT_EQ(held[1].item, 2);
    EXPECT_EQ(held[1].kept, 1);

    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    SettingsFixtureFile file(DataCenterSection("host.example;10.0.0.2", "504", "65536"));
    ReadDataCenterSettings(file.path(), table);
    std::vector<std::string> traces = Traces(viewer);
    EXPECT_TRUE(HasTrace(traces, "\r\n DataCenter/IP: \"host.example\" is not an IPv4 address: left out"));
    EXPECT_TRUE(HasTrace(traces, "\r\n DataCenter/Send_Freq: item 1 (65536) is outside 1..65535: 65535 is used"));
    EXPECT_TRUE(HasTrace(traces, "\r\n DataCenter host 1: 10.0.0.2 port 504, attempts every 65535 passes"));
}

TEST(DataCenterSettings, PortKeyIgnoresCase) {
    SettingsFixtureFile file(DataCenterSection("10.0.0.9", "615", nullptr, "Port"));
    DataCenterTableData read{};
    ReadDataCenterSettings(file.path(), read);
    ASSERT_EQ(read.count, 1);
    EXPECT_EQ(read.hosts[0].port, 615);  // written as Port, read as PORT
}

}  // namespace
