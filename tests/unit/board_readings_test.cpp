#include "sysinfo/board_readings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "debug_screen_probe.h"
#include "sysinfo/register_image.h"
#include "register_text.h"
#include "sysinfo/system_info.h"

namespace {

// A board library whose answers each test sets; it records how it was called.
struct FakeBoard {
    std::uint32_t initStatus = 0;
    std::map<std::uint32_t, std::uint32_t> values;    // identifier -> value
    std::map<std::uint32_t, std::uint32_t> failures;  // identifier -> status
    std::map<std::uint32_t, std::string> texts;       // identifier -> bytes to put in the buffer
    std::vector<std::uint32_t> valueCalls, stringCalls;
    bool buffersArrivedZeroedWithCapacity128 = true;
};
FakeBoard Fake;

std::uint32_t FakeInitialize() { return Fake.initStatus; }

std::uint32_t FakeGetValue(std::uint32_t id, std::uint32_t* value) {
    Fake.valueCalls.push_back(id);
    if (Fake.failures.count(id)) return Fake.failures[id];
    if (!Fake.values.count(id)) return 3;
    *value = Fake.values[id];
    return 0;
}

std::uint32_t FakeGetString(std::uint32_t id, char* buffer, std::uint32_t* length) {
    Fake.stringCalls.push_back(id);
    bool zeroed = *length == 128;
    for (int i = 0; i < 128; ++i) zeroed = zeroed && buffer[i] == '\0';
    if (!zeroed) Fake.buffersArrivedZeroedWithCapacity128 = false;
    if (Fake.failures.count(id)) return Fake.failures[id];
    if (!Fake.texts.count(id)) return 3;
    const std::string& text = Fake.texts[id];
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), 128));
    *length = 0xDEAD;  // never used by the reader
    return 0;
}

const BoardLibrary kFakeLibrary{FakeInitialize, FakeGetValue, FakeGetString};

// Value registers of the board area, written by the fill.
const std::uint32_t kValueRegisters[] = {206, 216, 226, 246, 256, 266, 276, 286};
// First registers of the board text slots.
const std::uint32_t kTextSlots[] = {236, 296, 306, 316, 326, 336, 346};

// Monitor identifiers in the order they are read, each with its register.
const std::pair<std::uint32_t, std::uint32_t> kMonitorOrder[] = {
    {0x20000, 30}, {0x20001, 31}, {0x20002, 32}, {0x21000, 33}, {0x21001, 50}, {0x21002, 51},
    {0x21003, 35}, {0x21004, 36}, {0x21005, 37}, {0x21006, 39}, {0x21007, 38}, {0x21008, 34},
    {0x21009, 52}, {0x2100A, 53}, {0x2100B, 40}, {0x2100C, 54}, {0x22000, 41}, {0x22001, 42},
};

class BoardReadings : public ::testing::Test {
protected:
    DataImage data_;
    RegisterImageAreas& image_ = data_.areas;

    void SetUp() override {
        Fake = FakeBoard{};
        ClearRegisterImage(image_);
    }
};

}  // namespace

TEST_F(BoardReadings, StartUpFailureMarksValuesUnavailableAndCallsNothingMore) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    Fake.initStatus = 5;
    Fake.values[0x20000] = 1;

    EXPECT_EQ(ReadBoardInfo(image_, kFakeLibrary), 5u);
    ReadBoardMonitor(image_, kFakeLibrary, 5);

    EXPECT_EQ(Traces(viewer), std::vector<std::string>{"\r\n Init = 5 "});
    for (std::uint32_t r : kValueRegisters) EXPECT_EQ(GetHolding(image_, r), 0xFFFF) << r;
    EXPECT_EQ(FieldBytes(image_, 206, 150).find_first_not_of(std::string("\xFF\0", 2)), std::string::npos)
        << "only the value registers and zeros in the board area";
    for (std::uint32_t r : kTextSlots) EXPECT_EQ(FieldBytes(image_, r, 10), std::string(20, '\0')) << r;
    for (auto [id, r] : kMonitorOrder) EXPECT_EQ(GetHolding(image_, r), 0xFFFF) << r;
    for (std::uint32_t r = 43; r <= 49; ++r) EXPECT_EQ(GetHolding(image_, r), 0) << r;
    EXPECT_TRUE(Fake.valueCalls.empty());
    EXPECT_TRUE(Fake.stringCalls.empty());
}

TEST_F(BoardReadings, ValuesArePublishedAsLow16BitsAndTracedInFull) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    Fake.values = {{0, 0xFFFFFFFB}, {1, 0x00010001}, {3, 0x12345}, {4, 7},
                   {0x10000, 0x0102}, {0x10001, 0x0100}};
    Fake.failures = {{2, 9}, {0x10002, 7}};

    ReadBoardInfo(image_, kFakeLibrary);

    struct Case {
        std::uint32_t reg;
        std::uint16_t expected;
    };
    const Case cases[] = {{216, 0xFFFB}, {206, 0x0001}, {226, 0xFFFF}, {246, 0x2345},
                          {256, 7},      {266, 0x0102}, {276, 0x0100}, {286, 0xFFFF}};
    for (const Case& c : cases) EXPECT_EQ(GetHolding(image_, c.reg), c.expected) << c.reg;
    EXPECT_EQ(Fake.valueCalls,
              (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 0x10000, 0x10001, 0x10002}));

    // Values 1 and 2 are never traced; only the last value's failure is.
    EXPECT_EQ(Traces(viewer), (std::vector<std::string>{
                          "\r\n Init = 0 ",
                          "\r\nGET_SPEC_VERSION = -5",
                          "\r\nBOARD_PNPID_VAL = 74565",
                          "\r\nBOARD_PLATFORM_REV_VAL = 7",
                          "\r\n BOARD_DRIVER_VERSION_VAL = 258",
                          "\r\n BOARD_LIB_VERSION_VAL = 256",
                          "\r\n BOARD_FIRMWARE_VERSION_VAL Error = 7",
                      }));
}

TEST_F(BoardReadings, FirmwareVersionSuccessIsTracedWithItsValue) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    Fake.values = {{0x10002, 0x0511}};
    ReadBoardInfo(image_, kFakeLibrary);
    EXPECT_EQ(GetHolding(image_, 286), 0x0511);
    EXPECT_EQ(Traces(viewer), (std::vector<std::string>{
                                  "\r\n Init = 0 ", "\r\n BOARD_FIRMWARE_VERSION_VAL = 1297"}));
}

TEST_F(BoardReadings, TextsFillTheirSlotCutToTwentyCharacters) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    const std::string serial = "SN-0123456789-ABCDEFGHIJK";  // 25
    Fake.texts = {{0, "Board Makers Incorporated"}, {1, "Exactly Twenty Chars"},
                  {2, "Rev A"}, {3, serial}, {4, "BIOS 2.1"}, {6, ""}};
    Fake.failures = {{5, 7}};
    for (std::uint32_t r = 336; r < 346; ++r) SetHolding(image_, r, 0x4141);  // old content of text 5

    ReadBoardInfo(image_, kFakeLibrary);

    struct Case {
        std::uint32_t slot;
        std::string expected;  // the slot's 20 bytes
    };
    const Case cases[] = {
        {296, "Board Makers Incorpo"},
        {236, "Exactly Twenty Chars"},
        {306, Padded("Rev A", 10)},
        {316, serial.substr(0, 20)},
        {326, Padded("BIOS 2.1", 10)},
        {336, std::string(2, '\0') + std::string(18, 'A')},  // failure clears the first register
        {346, std::string(20, '\0')},
    };
    for (const Case& c : cases) EXPECT_EQ(FieldBytes(image_, c.slot, 10), c.expected) << c.slot;
    EXPECT_EQ(Fake.stringCalls, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(Fake.buffersArrivedZeroedWithCapacity128);

    std::vector<std::string> traces = Traces(viewer);
    auto traced = [&](const std::string& line) {
        return std::find(traces.begin(), traces.end(), line) != traces.end();
    };
    EXPECT_TRUE(traced("\r\n BOARD_SERIAL_STR = " + serial)) << "the whole text is traced";
    EXPECT_TRUE(traced("\r\n BOARD_NAME_STR = Exactly Twenty Chars"));
    EXPECT_TRUE(traced("\r\n BOARD_PLATFORM_TYPE_STR = "));
    for (const std::string& line : traces) {
        EXPECT_EQ(line.find("BOARD_HW_REVISION_STR"), std::string::npos) << "failure traced";
    }
}

TEST_F(BoardReadings, AnUnterminatedTextNeverRunsPastTheBuffer) {
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    Fake.texts = {{3, std::string(128, 'Q')}};
    ReadBoardInfo(image_, kFakeLibrary);
    EXPECT_EQ(FieldBytes(image_, 316, 10), std::string(20, 'Q'));
    std::vector<std::string> traces = Traces(viewer);
    auto serial = std::find_if(traces.begin(), traces.end(), [](const std::string& l) {
        return l.find("BOARD_SERIAL_STR") != std::string::npos;
    });
    ASSERT_NE(serial, traces.end());
    EXPECT_EQ(*serial, "\r\n BOARD_SERIAL_STR = " + std::string(127, 'Q'));
}

TEST_F(BoardReadings, MonitorValuesLandInTheirRegistersInReadingOrder) {
    for (auto [id, r] : kMonitorOrder) Fake.values[id] = 0x70000 + r;  // > 65535
    Fake.failures = {{0x21008, 7}, {0x22001, 3}};

    ReadBoardMonitor(image_, kFakeLibrary, 0);

    std::vector<std::uint32_t> expectedCalls;
    for (auto [id, r] : kMonitorOrder) {
        expectedCalls.push_back(id);
        std::uint16_t expected = Fake.failures.count(id) ? 0xFFFF : static_cast<std::uint16_t>(r);
        EXPECT_EQ(GetHolding(image_, r), expected) << std::hex << id;
    }
    EXPECT_EQ(Fake.valueCalls, expectedCalls);
    for (std::uint32_t r = 43; r <= 49; ++r) EXPECT_EQ(GetHolding(image_, r), 0) << r;
    EXPECT_EQ(GetHolding(image_, 29), 0);
    EXPECT_EQ(GetHolding(image_, 55), 0);
}

TEST_F(BoardReadings, MonitorAsksNothingWhileTheLibraryIsNotReady) {
    Fake.values[0x20000] = 58;
    ReadBoardMonitor(image_, kFakeLibrary, 5);
    EXPECT_EQ(GetHolding(image_, 30), 0xFFFF);
    EXPECT_TRUE(Fake.valueCalls.empty());

    ReadBoardMonitor(image_, kFakeLibrary, 0);
    EXPECT_EQ(GetHolding(image_, 30), 58);
    EXPECT_EQ(Fake.valueCalls.size(), 18u);
}

TEST_F(BoardReadings, TheFillReadsTheLinkedLibrary) {
    SamplerFigures figures;
    char address[kLocalAddressSize] = {};
    const std::string noSettings = ::testing::TempDir() + "tesk-no-such-folder/TESKMod.ini";
    LiveStatus live;
    FillMemory fill;
    fill.boardLibStatus = 99;
    InitSystemInfo(image_, SystemSources(noSettings, figures, address, live, fill).identity);
    EXPECT_EQ(fill.boardLibStatus, 0u);
    EXPECT_EQ(GetHolding(image_, 0), 1);
    EXPECT_EQ(GetHolding(image_, 276), 0x0100) << "the library version it always serves";
    EXPECT_EQ(GetHolding(image_, 266), 0xFFFF) << "an identifier it does not serve";
}
