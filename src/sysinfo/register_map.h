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
}  // namespace reg
