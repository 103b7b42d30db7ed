#include "sysinfo/text_field.h"

#include <gtest/gtest.h>

#include "sysinfo/register_image.h"
#include "register_text.h"
#include "sysinfo/register_map.h"

namespace {

constexpr std::uint16_t kSentinel = 0xA5A5;

class TextField : public ::testing::Test {
protected:
    DataImage data_;
    RegisterImageAreas& image_ = data_.areas;

    void SetUp() override {
        ClearRegisterImage(image_);
        for (std::uint32_t r = 100; r < 140; ++r) SetHolding(image_, r, kSentinel);
    }
};

}  // namespace

TEST_F(TextField, PacksTwoCharactersPerRegisterThenZeros) {
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t registers;
        std::string expected;  // the field's bytes, high byte first
    };
    const std::string t32(32, 'x'), t40 = std::string(32, 'y') + "ZZZZZZZZ";
    const Case cases[] = {
        {"empty", "", 16, std::string(32, '\0')},
        {"odd length ends in a zero low byte", "abc", 16, Padded("abc", 16)},
        {"even length is followed by a zero register", "abcd", 16, Padded("abcd", 16)},
        {"exactly full has no zero byte", t32, 16, t32},
        {"longer is cut to the field", t40, 16, t40.substr(0, 32)},
        {"board slot of exactly 20", "Exactly Twenty Chars", 10, "Exactly Twenty Chars"},
        {"board slot of 25", "SN-0123456789-ABCDEFGHIJK", 10, "SN-0123456789-ABCDEF"},
        {"8-bit characters keep their byte", "t\xE9\xE9", 2, std::string("t\xE9\xE9\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextField(image_, 110, c.registers, c.text.c_str());
        EXPECT_EQ(FieldBytes(image_, 110, c.registers), c.expected);
        EXPECT_EQ(GetHolding(image_, 110 + c.registers), kSentinel) << "wrote past the field";
        EXPECT_EQ(GetHolding(image_, 109), kSentinel) << "wrote before the field";
        for (std::uint32_t r = 110; r < 110 + c.registers; ++r) SetHolding(image_, r, kSentinel);
    }
}

TEST_F(TextField, AShorterTextLeavesNothingOfTheLongerOneBefore) {
    WriteTextField(image_, reg::kLocalAddress, reg::kTextFieldRegisters, "192.168.100.200");
    WriteTextField(image_, reg::kLocalAddress, reg::kTextFieldRegisters, "10.0.0.1");
    EXPECT_EQ(FieldBytes(image_, reg::kLocalAddress, reg::kTextFieldRegisters), Padded("10.0.0.1", 16));
}

TEST_F(TextField, NullTextClearsTheField) {
    WriteTextField(image_, 110, 4, nullptr);
    EXPECT_EQ(FieldBytes(image_, 110, 4), std::string(8, '\0'));
}
