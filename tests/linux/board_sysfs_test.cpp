#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "linux/sysfs_board.h"
#include "tesk4/tesk4.h"

using namespace tesk4;

namespace {

// A scratch root folder holding the sysfs files a test writes; removed afterwards.
class SysfsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tesk4-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void Write(const std::string& relative, const std::string& content) {
        std::filesystem::path path = root_ + "/" + relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    std::string root_;
};

}  // namespace

TEST_F(SysfsFixture, DmiFilesGiveTheIdentification) {
    const std::string dmi = "sys/class/dmi/id/";
    Write(dmi + "board_vendor", "Board Maker Inc.\n");
    Write(dmi + "board_name", "X9-Board\n");
    Write(dmi + "board_version", "1.01 \n");
    // board_serial missing, as for a reader without root rights
    Write(dmi + "bios_version", "F.21\n");
    Write(dmi + "product_version", "\n");
    Write(dmi + "product_name", "Server X9\n");
    Write(dmi + "chassis_type", "23\n");
    Write(dmi + "bios_release", "5.17\n");
    Write("sys/firmware/dmi/tables/smbios_entry_point", std::string("_SM3_\x1f\x18\x03\x04", 9));

    BoardIdentity id = ReadDmiIdentity(root_);
    const std::string expected[kTextCount] = {"Board Maker Inc.", "X9-Board", "1.01", "",
                                              "F.21", "", "Server X9"};
    for (std::uint32_t t = 0; t < kTextCount; ++t) EXPECT_EQ(id.texts[t], expected[t]) << t;
    EXPECT_EQ(id.chassisType, 23u);
    EXPECT_EQ(id.firmwareRelease, 0x0511u);
    EXPECT_EQ(id.smbiosVersion, 0x0304u);
}

TEST_F(SysfsFixture, DmiNumbersThatDoNotParseAreLeftOut) {
    struct Case {
        std::string release, entryPoint;
    };
    const Case cases[] = {
        {"five\n", "garbage"},
        {"5\n", "_SM_\x10"},  // entry point cut before its version bytes
        {"300.1\n", ""},
    };
    for (const Case& c : cases) {
        Write("sys/class/dmi/id/bios_release", c.release);
        Write("sys/firmware/dmi/tables/smbios_entry_point", c.entryPoint);
        BoardIdentity id = ReadDmiIdentity(root_);
        EXPECT_FALSE(id.firmwareRelease.has_value()) << c.release;
        EXPECT_FALSE(id.smbiosVersion.has_value()) << c.entryPoint;
    }
    EXPECT_FALSE(ReadDmiIdentity(root_ + "/missing").chassisType.has_value());
}

TEST_F(SysfsFixture, HwmonSensorsAreNumberedByKindInChipAndChannelOrder) {
    Write("sys/class/hwmon/hwmon10/temp1_input", "30000\n");
    Write("sys/class/hwmon/hwmon2/temp10_input", "-5500\n");
    Write("sys/class/hwmon/hwmon2/temp2_input", "41999\n");
    Write("sys/class/hwmon/hwmon2/temp2_label", "Core 0\n");
    Write("sys/class/hwmon/hwmon2/in1_input", "1800\n");
    Write("sys/class/hwmon/hwmon2/in0_input", "1200\n");
    Write("sys/class/hwmon/hwmon2/fan1_input", "2400\n");
    Write("sys/class/hwmon/hwmon0/temp1_input", "58000\n");
    Write("sys/class/hwmon/hwmonX/temp1_input", "1\n");  // not a chip folder
    for (int f = 1; f <= 3; ++f) {
        Write("sys/class/hwmon/hwmon11/fan" + std::to_string(f) + "_input", "100\n");
    }

    const std::map<std::uint32_t, std::uint32_t> expected = {
        {0x20000, 58},          // hwmon0 temp1
        {0x20001, 41},          // hwmon2 temp2: millidegrees, truncated
        {0x20002, 0xFFFFFFFB},  // hwmon2 temp10: -5.5 truncates toward zero
        {0x21000, 1200},        // hwmon2 in0
        {0x21001, 1800},        // hwmon2 in1
        {0x22000, 2400},        // hwmon2 fan1
        {0x22001, 100},         // hwmon11 fan1; two fans only, hwmon10's temperature is a fourth
    };
    std::map<std::uint32_t, std::uint32_t> read;
    for (const MonitorSource& source : FindHwmonSensors(root_)) {
        std::uint32_t value = 0;
        EXPECT_EQ(ReadMonitorSource(source, &value), 0u) << source.path;
        EXPECT_TRUE(read.emplace(source.identifier, value).second) << "identifier used twice";
    }
    EXPECT_EQ(read, expected);
}

TEST_F(SysfsFixture, AnUnreadableSensorAnswersAFailure) {
    Write("sys/class/hwmon/hwmon0/temp1_input", "garbage\n");
    Write("sys/class/hwmon/hwmon0/temp2_input", "");
    Write("sys/class/hwmon/hwmon0/temp3_input", "42000 extra\n");
    std::vector<MonitorSource> sources = FindHwmonSensors(root_);
    ASSERT_EQ(sources.size(), 3u);
    sources.push_back({0x21000, root_ + "/gone", 1});
    for (const MonitorSource& source : sources) {
        std::uint32_t value = 0xABCD;
        EXPECT_EQ(ReadMonitorSource(source, &value), static_cast<std::uint32_t>(TESK4_READ_FAILED))
            << source.path;
        EXPECT_EQ(value, 0xABCDu);
    }
    EXPECT_TRUE(FindHwmonSensors(root_ + "/missing").empty());
}
