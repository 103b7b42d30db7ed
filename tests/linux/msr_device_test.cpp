#include "msr_device.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "msr_driver.h"

namespace fs = std::filesystem;

namespace {

// A root folder whose dev/cpu/0/msr is a plain file: register i at offset i.
std::string FakeDeviceRoot() {
    fs::path root = fs::path(::testing::TempDir()) / "teskmod-msr-root";
    fs::remove_all(root);
    fs::create_directories(root / "dev/cpu/0");
    std::ofstream device(root / "dev/cpu/0/msr", std::ios::binary);
    std::string bytes(0x1B1 + 8, '\0');
    const unsigned char value[8] = {0x00, 0x00, 0x2A, 0x88, 0x01, 0x02, 0x03, 0x04};
    bytes.replace(0x1B1, 8, reinterpret_cast<const char*>(value), 8);
    device << bytes;
    return root.string();
}

}  // namespace

TEST(MsrDevice, ReadsTheRegisterAtItsOffset) {
    std::string root = FakeDeviceRoot();
    std::uint32_t low = 0, high = 0;
    ASSERT_TRUE(ReadMsrDevice(root, 0, 0x1B1, &low, &high));
    EXPECT_EQ(low, 0x882A0000u);
    EXPECT_EQ(high, 0x04030201u);

    struct Case {
        const char* name;
        unsigned cpu;
        std::uint32_t index;
    };
    const Case failing[] = {{"past the end", 0, 0x1B2}, {"no such processor", 1, 0x1B1}};
    for (const Case& c : failing) {
        low = high = 7;
        EXPECT_FALSE(ReadMsrDevice(root, c.cpu, c.index, &low, &high)) << c.name;
        EXPECT_EQ(low, 7u) << c.name;
    }
    EXPECT_EQ(MsrDeviceStatus(root), kMsrStatusNoError);
}

TEST(MsrDevice, StatusTellsMissingDeviceFromRefusedDevice) {
    struct Case {
        int error;
        std::uint32_t status;
    };
    const Case cases[] = {{ENOENT, kMsrStatusDriverNotLoaded}, {ENXIO, kMsrStatusDriverNotLoaded},
                          {ENODEV, kMsrStatusDriverNotLoaded}, {EACCES, kMsrStatusNotPermitted},
                          {EPERM, kMsrStatusNotPermitted}};
    for (const Case& c : cases) EXPECT_EQ(StatusForOpenError(c.error), c.status) << c.error;
    EXPECT_EQ(MsrDeviceStatus(::testing::TempDir() + "no-such-root"), kMsrStatusDriverNotLoaded);
}
