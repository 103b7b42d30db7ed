#include "sysinfo/register_image.h"

#include <gtest/gtest.h>

TEST(RegisterImage, BitAddressingMapsToByteAndBit) {
    DataImage data;
    RegisterImageAreas& image = data.areas;
    struct Case {
        std::uint32_t address;
        std::size_t byte;
        std::uint8_t mask;
    };
    for (const Case& c : {Case{0, 0, 0x01}, Case{13, 1, 0x20}, Case{65535, 8191, 0x80}}) {
        SetBit(image.coils, c.address, true);
        EXPECT_EQ(image.coils[c.byte], c.mask) << "address " << c.address;
        EXPECT_TRUE(GetBit(image.coils, c.address));
        SetBit(image.coils, c.address, false);
        EXPECT_EQ(image.coils[c.byte], 0) << "address " << c.address;
    }
}

TEST(RegisterImage, StartsZeroAndClearingZeroesAllFourAreas) {
    DataImage data;
    RegisterImageAreas& image = data.areas;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < kAreaAddresses; ++i) {
            ASSERT_EQ(image.coils[i], 0) << i;
            ASSERT_EQ(image.discreteInputs[i], 0) << i;
            ASSERT_EQ(image.inputRegisters[i], 0) << i;
            ASSERT_EQ(GetHolding(image, static_cast<std::uint32_t>(i)), 0) << i;
        }
        image.coils[8191] = 0xFF;
        image.discreteInputs[3] = 1;
        image.inputRegisters[65535] = 7;
        SetHolding(image, 500, 0x1234);
        SetHoldingDouble(image, 8, 0xDEADBEEF);
        ClearRegisterImage(image);
    }
}

TEST(RegisterImage, DoubleRegisterKeepsLowHalfInLowerRegister) {
    DataImage data;
    RegisterImageAreas& image = data.areas;
    SetHoldingDouble(image, 8, 0x00051234);
    EXPECT_EQ(GetHolding(image, 8), 0x1234);
    EXPECT_EQ(GetHolding(image, 9), 0x0005);
    EXPECT_EQ(GetHolding(image, 7), 0);
    EXPECT_EQ(GetHolding(image, 10), 0);
}

TEST(RegisterImage, HoldingAddressesWrapAt65536) {
    DataImage data;
    SetHolding(data.areas, 65536 + 3, 0x0102);
    EXPECT_EQ(GetHolding(data.areas, 3), 0x0102);
}
