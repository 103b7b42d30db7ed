// Compile-time checks of the register image and of the register map's fields: the
// masters read them as bytes.

#include <cstddef>
#include <cstdint>

#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"

namespace {

// Four areas of 65536 addresses, back to back.
static_assert(offsetof(RegisterImageAreas, coils) == 0);
static_assert(offsetof(RegisterImageAreas, discreteInputs) == kAreaAddresses);
static_assert(offsetof(RegisterImageAreas, inputRegisters) == 2 * kAreaAddresses);
static_assert(offsetof(RegisterImageAreas, holdingRegisters) == 4 * kAreaAddresses);
static_assert(sizeof(RegisterImageAreas) == 6 * kAreaAddresses);
// A bit read of up to 250 bytes (2000 bits) starting at the last address, plus the one
// byte a shifted read looks ahead, stays inside the area.
static_assert(kAreaAddresses / 8 + 250 + 1 <= sizeof(RegisterImageAreas::coils));

// The sample count is a 32-bit pair of registers, low half first.
static_assert(reg::kSampleCount % 2 == 0);

// Every register the system fills belongs to one field only: the text fields (16
// registers, 32 characters each), the board area (fifteen 10-register slots), the
// single value registers and the monitor values (30-42 and 50-54).
struct Field {
    std::uint32_t first;
    std::uint32_t count;
};
constexpr std::uint32_t kText = reg::kTextFieldRegisters;
constexpr Field kFields[] = {
    {reg::kIdentMarker, 1},   {reg::kHeartbeat, 1},    {reg::kYearMonth, 1},
    {reg::kDayHour, 1},       {reg::kMinuteSecond, 1}, {reg::kMemoryCpuLoad, 1},
    {reg::kNetLoad12, 1},     {reg::kNetLoad34, 1},    {reg::kSampleCount, 2},
    {reg::kAvailMemoryMb, 1}, {reg::kLocalAddress, kText},
    {reg::kSessionsOpen, 1},  {reg::kSessionsClosedForRoom, 1}, {reg::kConnectionsRefused, 1},
    {reg::kPackageTemperature, 1}, {reg::kTotalMemoryMb, 1},
    {reg::kHostName, kText},  {reg::kDomainName, kText}, {reg::kOsEdition, kText},
    {reg::kCpuBrand, kText},  {reg::kDescription, kText}, {reg::kLocation, kText},
    {reg::kBoardArea, reg::kBoardAreaEnd - reg::kBoardArea},
};

constexpr bool Overlap(Field a, Field b) {
    return a.first < b.first + b.count && b.first < a.first + a.count;
}

constexpr bool FieldsAreDisjoint() {
    constexpr std::size_t fields = sizeof(kFields) / sizeof(kFields[0]);
    constexpr std::size_t monitors = sizeof(reg::kBoardMonitorSlots) / sizeof(reg::kBoardMonitorSlots[0]);
    if (monitors != 18) return false;
    for (std::size_t i = 0; i < fields; ++i) {
        for (std::size_t j = i + 1; j < fields; ++j) {
            if (Overlap(kFields[i], kFields[j])) return false;
        }
    }
    for (std::size_t m = 0; m < monitors; ++m) {
        std::uint32_t r = reg::kBoardMonitorSlots[m].reg;
        if (!((r >= 30 && r <= 42) || (r >= 50 && r <= 54))) return false;
        for (std::size_t i = 0; i < fields; ++i) {
            if (Overlap(kFields[i], {r, 1})) return false;
        }
        for (std::size_t n = m + 1; n < monitors; ++n) {
            if (reg::kBoardMonitorSlots[n].reg == r) return false;
        }
    }
    return true;
}
static_assert(kText * 2 == 32);
static_assert(reg::kBoardAreaEnd - reg::kBoardArea == 15 * reg::kBoardSlotRegisters);
static_assert(FieldsAreDisjoint());

}  // namespace
