#include "program/server_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;

// A settings file for one case; a null text leaves the key out.
class SettingsFixtureFile {
public:
    SettingsFixtureFile(const std::string& body) {
        path_ = (fs::temp_directory_path() / ("tesk_dc_" + std::to_string(++serial_) + ".ini")).string();
        std::ofstream(path_, std::ios::binary) << body;
    }
    ~SettingsFixtureFile() { fs::remove(path_); }
    const char* path() const { return path_.c_str(); }

private:
    static inline int serial_ = 0;
    std::string path_;
};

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
    const char* ip;
    const char* port;
    const char* freq;
    std::vector<Host> hosts;
};

const std::string k55(55, '7');
const std::string k56(56, '7');
const std::string kLongItemList = "1.1.1.1;" + k56 + ";3.3.3.3";

const std::vector<Case> kCases = {
    {"one port serves every host", "192.168.1.20;192.168.1.21", "502", nullptr,
     {{"192.168.1.20", 502, 0}, {"192.168.1.21", 502, 0}}},
    {"a short list repeats its last value", "10.0.0.1;10.0.0.2;10.0.0.3", "502;503", nullptr,
     {{"10.0.0.1", 502, 0}, {"10.0.0.2", 503, 0}, {"10.0.0.3", 503, 0}}},
    {"zero and non-numbers stand for 504", "10.0.0.1;10.0.0.2", "0;abc", nullptr,
     {{"10.0.0.1", 504, 0}, {"10.0.0.2", 504, 0}}},
    {"a zero period stands for 300", "10.0.0.1", nullptr, "0", {{"10.0.0.1", 0, 300}}},
    {"a trailing separator makes no host", "10.0.0.1;", "600", nullptr, {{"10.0.0.1", 600, 0}}},
    {"an empty item between separators is a host", "10.0.0.1;;10.0.0.2", "600", "5",
     {{"10.0.0.1", 600, 5}, {"", 600, 5}, {"10.0.0.2", 600, 5}}},
    {"names are taken as they are", "a;;b", nullptr, nullptr, {{"a", 0, 0}, {"", 0, 0}, {"b", 0, 0}}},
    {"a; is one host", "a;", nullptr, nullptr, {{"a", 0, 0}}},
    {"PORT is not read without hosts", "", "600", "5", {}},
    {"missing IP means no hosts", nullptr, "600", "5", {}},
    {"an empty Send_Freq keeps period 0", "10.0.0.1;10.0.0.2", "600", "",
     {{"10.0.0.1", 600, 0}, {"10.0.0.2", 600, 0}}},
    {"first item 0, then 700", "a;b;c", "0;700", nullptr, {{"a", 504, 0}, {"b", 700, 0}, {"c", 700, 0}}},
    {"items beyond the hosts are ignored", "a;b", "700;800;900", nullptr,
     {{"a", 700, 0}, {"b", 800, 0}}},
    {"values keep 16 bits", "a", "70000", "65537", {{"a", 4464, 1}}},
    {"only three hosts are taken", "1.1.1.1;2.2.2.2;3.3.3.3;4.4.4.4", "1;2;3;4", nullptr,
     {{"1.1.1.1", 1, 0}, {"2.2.2.2", 2, 0}, {"3.3.3.3", 3, 0}}},
    {"an address that does not fit leaves its host empty",
     kLongItemList.c_str(), "1;2;3", nullptr,
     {{"1.1.1.1", 1, 0}, {"", 2, 0}, {"3.3.3.3", 3, 0}}},
};

TEST(DataCenterSettings, ListsSpreadOverTheHosts) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        SettingsFixtureFile file(DataCenterSection(c.ip, c.port, c.freq));
        DataCenterTableData table;
        std::memset(&table, 0x5A, sizeof(table));  // stale contents must not survive
        ReadDataCenterSettings(file.path(), table);
        ASSERT_EQ(table.count, static_cast<int>(c.hosts.size()));
        for (std::size_t i = 0; i < c.hosts.size(); ++i) {
            EXPECT_EQ(table.hosts[i].address, c.hosts[i].address) << "host " << i;
            EXPECT_EQ(table.hosts[i].port, c.hosts[i].port) << "host " << i;
            EXPECT_EQ(table.hosts[i].sendPeriod, c.hosts[i].period) << "host " << i;
            EXPECT_EQ(table.hosts[i].countdown, 0);
            EXPECT_EQ(table.hosts[i].socket, 0u);
        }
    }
}

TEST(DataCenterSettings, KeysIgnoreCaseAndLongAddressesAreReported) {
    SettingsFixtureFile file(DataCenterSection("10.0.0.9", "615", nullptr, "Port"));
    DataCenterTableData read{};
    ReadDataCenterSettings(file.path(), read);
    ASSERT_EQ(read.count, 1);
    EXPECT_EQ(read.hosts[0].port, 615);  // written as Port, read as PORT

    DataCenterTableData table;
    std::string list = k55 + ";" + k56 + ";a;b;c";
    DataCenterListReport report = SplitDataCenterAddresses(list.c_str(), table);
    EXPECT_EQ(report.itemsIgnored, 2);
    EXPECT_EQ(report.addressesTooLong, 1);
    EXPECT_EQ(table.count, 3);
    EXPECT_EQ(std::string(table.hosts[0].address), k55);  // 55 characters still fit
    EXPECT_STREQ(table.hosts[1].address, "");
}

TEST(ServerSettings, ListenPortIsTheWholeNumber) {
    struct PortCase {
        const char* body;
        int expected;
    } cases[] = {
        {"", 5111},                         // no SYSTEM/Port
        {"[system]\nport=6000\n", 6000},
        {"[SYSTEM]\nPort=70000\n", 70000},  // the listeners bind its low 16 bits
        {"[SYSTEM]\nPort=abc\n", 0},
    };
    for (const PortCase& c : cases) {
        SettingsFixtureFile file(c.body);
        ServerConfig config;
        config.listenPort = -1;
        ReadServerSettings(file.path(), config);
        EXPECT_EQ(config.listenPort, c.expected) << c.body;
    }
    ServerConfig config;
    config.dataCenters.count = 2;
    ReadServerSettings((fs::temp_directory_path() / "tesk_no_such_dir" / "TESKMod.ini").string().c_str(),
                       config);
    EXPECT_EQ(config.listenPort, 5111);
    EXPECT_EQ(config.dataCenters.count, 0);
}

TEST(ServerSettings, OperatorSwitchesAreOffUnlessSet) {
    struct Case {
        const char* body;
        bool readOnly, deviceIdentification, restricted;
    } cases[] = {
        {"", false, false, false},
        {"[ACCESS]\nReadOnly=1\n[SYSTEM]\nDeviceIdentification=1\n", true, true, false},
        {"[access]\nreadonly=0\nAllow=10.0.0.0/8\n[system]\ndeviceidentification=abc\n", false, false, true},
        {"[ACCESS]\nAllow=nothing\n", false, false, true},
    };
    for (const Case& c : cases) {
        SettingsFixtureFile file(c.body);
        ServerConfig config;
        ReadServerSettings(file.path(), config);
        EXPECT_EQ(config.requests.readOnly, c.readOnly) << c.body;
        EXPECT_EQ(config.requests.deviceIdentification, c.deviceIdentification) << c.body;
        EXPECT_EQ(config.access.restricted, c.restricted) << c.body;
    }
}

}  // namespace
