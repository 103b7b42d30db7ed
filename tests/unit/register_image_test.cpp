#include "sysinfo/register_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(RegisterImage, BitAddressingMapsToByteAndBit) {
    ClearRegisterImage();
    struct Case {
        std::uint32_t address;
        std::size_t byte;
        std::uint8_t mask;
    };
    for (const Case& c : {Case{0, 0, 0x01}, Case{13, 1, 0x20}, Case{65535, 8191, 0x80}}) {
        SetBit(RegisterImage.coils, c.address, true);
        EXPECT_EQ(RegisterImage.coils[c.byte], c.mask) << "address " << c.address;
        EXPECT_TRUE(GetBit(RegisterImage.coils, c.address));
        SetBit(RegisterImage.coils, c.address, false);
        EXPECT_EQ(RegisterImage.coils[c.byte], 0) << "address " << c.address;
    }
}

TEST(RegisterImage, ClearingZeroesAllFourAreas) {
    RegisterImage.coils[8191] = 0xFF;
    RegisterImage.discreteInputs[3] = 1;
    RegisterImage.inputRegisters[65535] = 7;
    SetHolding(500, 0x1234);
    SetHoldingDouble(8, 0xDEADBEEF);
    ClearRegisterImage();
    for (std::size_t i = 0; i < kAreaAddresses; ++i) {
        ASSERT_EQ(RegisterImage.coils[i], 0) << i;
        ASSERT_EQ(RegisterImage.discreteInputs[i], 0) << i;
        ASSERT_EQ(RegisterImage.inputRegisters[i], 0) << i;
        ASSERT_EQ(GetHolding(static_cast<std::uint32_t>(i)), 0) << i;
    }
}

TEST(RegisterImage, DoubleRegisterKeepsLowHalfInLowerRegister) {
    ClearRegisterImage();
    SetHoldingDouble(8, 0x00051234);
    EXPECT_EQ(GetHolding(8), 0x1234);
    EXPECT_EQ(GetHolding(9), 0x0005);
    EXPECT_EQ(GetHolding(7), 0);
    EXPECT_EQ(GetHolding(10), 0);
}

TEST(DataLock, ReenteredOnOneThreadAndThenFreeForOthers) {
    DataLock.lock();
    DataLock.lock();
    std::atomic<bool> gotIt{false};
    std::thread other([&] { gotIt = DataLock.try_lock(); if (gotIt) DataLock.unlock(); });
    other.join();
    EXPECT_FALSE(gotIt) << "another thread entered while the owner held the lock";
    DataLock.unlock();
    DataLock.unlock();
    std::thread after([&] { gotIt = DataLock.try_lock(); if (gotIt) DataLock.unlock(); });
    after.join();
    EXPECT_TRUE(gotIt) << "lock left held after two enters and two leaves";
}
