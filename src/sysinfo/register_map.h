#pragma once

#include <cstdint>

// Holding registers the system fills by itself (docs/register-map.md is the published
// form of this table). Numbers are the 0-based register numbers of the protocol.
namespace reg {
constexpr std::uint32_t kIdentMarker = 0;
constexpr std::uint32_t kHeartbeat = 1;
constexpr std::uint32_t kYearMonth = 2;
constexpr std::uint32_t kDayHour = 3;
constexpr std::uint32_t kMinuteSecond = 4;
constexpr std::uint32_t kMemoryCpuLoad = 5;
constexpr std::uint32_t kNetLoad12 = 6;
constexpr std::uint32_t kNetLoad34 = 7;
constexpr std::uint32_t kSampleCount = 8;  // double register 8-9, low half first
constexpr std::uint32_t kAvailMemoryMb = 10;
constexpr std::uint32_t kLocalAddress = 11;  // text field 11-26
constexpr std::uint32_t kSessionsOpen = 27;
constexpr std::uint32_t kSessionsClosedForRoom = 28;
constexpr std::uint32_t kConnectionsRefused = 29;
constexpr std::uint32_t kPackageTemperature = 100;
constexpr std::uint32_t kTotalMemoryMb = 102;
constexpr std::uint32_t kHostName = 110;      // text field 110-125
constexpr std::uint32_t kDomainName = 126;    // text field 126-141
constexpr std::uint32_t kOsEdition = 142;     // text field 142-157
constexpr std::uint32_t kCpuBrand = 158;      // text field 158-173
constexpr std::uint32_t kDescription = 174;   // text field 174-189
constexpr std::uint32_t kLocation = 190;      // text field 190-205
constexpr std::uint32_t kBoardArea = 206;     // fifteen 10-register slots, 206-355

constexpr std::uint32_t kTextFieldRegisters = 16;  // 32 characters
constexpr std::uint32_t kBoardSlotRegisters = 10;  // a board text slot: 20 characters

// The board area: slot k starts at 206 + 10k. A value slot uses its first register only.
constexpr std::uint32_t BoardSlot(std::uint32_t k) { return kBoardArea + kBoardSlotRegisters * k; }
constexpr std::uint32_t kBoardValue1 = BoardSlot(0);
constexpr std::uint32_t kBoardSpecVersion = BoardSlot(1);        // board value 0
constexpr std::uint32_t kBoardValue2 = BoardSlot(2);
constexpr std::uint32_t kBoardNameText = BoardSlot(3);           // board text 1
constexpr std::uint32_t kBoardPnpId = BoardSlot(4);              // board value 3
constexpr std::uint32_t kBoardPlatformRev = BoardSlot(5);        // board value 4
constexpr std::uint32_t kBoardDriverVersion = BoardSlot(6);      // board value 0x10000
constexpr std::uint32_t kBoardLibVersion = BoardSlot(7);         // board value 0x10001
constexpr std::uint32_t kBoardFirmwareVersion = BoardSlot(8);    // board value 0x10002
constexpr std::uint32_t kBoardManufacturerText = BoardSlot(9);   // board text 0
constexpr std::uint32_t kBoardRevisionText = BoardSlot(10);      // board text 2
constexpr std::uint32_t kBoardSerialText = BoardSlot(11);        // board text 3
constexpr std::uint32_t kBoardBiosRevisionText = BoardSlot(12);  // board text 4
constexpr std::uint32_t kBoardHwRevisionText = BoardSlot(13);    // board text 5
constexpr std::uint32_t kBoardPlatformTypeText = BoardSlot(14);  // board text 6
constexpr std::uint32_t kBoardAreaEnd = BoardSlot(15);           // first register past it

// Board monitor values: registers 30-42 and 50-54, one per monitor identifier, in the
// order they are read (which is not the order of the registers).
struct BoardMonitorSlot {
    std::uint32_t identifier;
    std::uint32_t reg;
};
constexpr BoardMonitorSlot kBoardMonitorSlots[] = {
    {0x20000, 30}, {0x20001, 31}, {0x20002, 32}, {0x21000, 33}, {0x21001, 50}, {0x21002, 51},
    {0x21003, 35}, {0x21004, 36}, {0x21005, 37}, {0x21006, 39}, {0x21007, 38}, {0x21008, 34},
    {0x21009, 52}, {0x2100A, 53}, {0x2100B, 40}, {0x2100C, 54}, {0x22000, 41}, {0x22001, 42},
};

constexpr std::uint16_t kUnavailable = 0xFFFF;  // a value register whose reading failed
}  // namespace reg
