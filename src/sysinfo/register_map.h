#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sysinfo/register_schema.h"

// The names the service writes the holding registers by, each looked up in the rows of
// register_schema.h (docs/register-map.md is their published form).
namespace reg {
constexpr std::uint32_t kIdentMarker = At("ident_marker").first;
constexpr std::uint32_t kHeartbeat = At("heartbeat").first;
constexpr std::uint32_t kYearMonth = At("date_time").first;
constexpr std::uint32_t kDayHour = kYearMonth + 1;
constexpr std::uint32_t kMinuteSecond = kYearMonth + 2;
constexpr std::uint32_t kMemoryCpuLoad = At("memory_cpu_load").first;
constexpr std::uint32_t kNetLoad12 = At("net_load_12").first;
constexpr std::uint32_t kNetLoad34 = At("net_load_34").first;
constexpr std::uint32_t kSampleCount = At("sample_count").first;  // low half first
constexpr std::uint32_t kAvailMemoryMb = At("avail_memory").first;
constexpr std::uint32_t kLocalAddress = At("local_address").first;
constexpr std::uint32_t kSessionsOpen = At("sessions_open").first;
constexpr std::uint32_t kSessionsClosedForRoom = At("sessions_closed_for_room").first;
constexpr std::uint32_t kConnectionsRefused = At("connections_refused").first;
constexpr std::uint32_t kPackageTemperature = At("package_temperature").first;
constexpr std::uint32_t kTotalMemoryMb = At("total_memory").first;
constexpr std::uint32_t kHostName = At("host_name").first;
constexpr std::uint32_t kDomainName = At("domain_name").first;
constexpr std::uint32_t kOsEdition = At("os_edition").first;
constexpr std::uint32_t kCpuBrand = At("cpu_brand").first;
constexpr std::uint32_t kDescription = At("description").first;
constexpr std::uint32_t kLocation = At("location").first;

// The board area's slots, by the board library's identifiers.
constexpr std::uint32_t kBoardValue1 = Board(Type::BoardValue, 1).first;
constexpr std::uint32_t kBoardSpecVersion = Board(Type::BoardValue, 0).first;
constexpr std::uint32_t kBoardValue2 = Board(Type::BoardValue, 2).first;
constexpr std::uint32_t kBoardNameText = Board(Type::BoardText, 1).first;
constexpr std::uint32_t kBoardPnpId = Board(Type::BoardValue, 3).first;
constexpr std::uint32_t kBoardPlatformRev = Board(Type::BoardValue, 4).first;
constexpr std::uint32_t kBoardDriverVersion = Board(Type::BoardValue, 0x10000).first;
constexpr std::uint32_t kBoardLibVersion = Board(Type::BoardValue, 0x10001).first;
constexpr std::uint32_t kBoardFirmwareVersion = Board(Type::BoardValue, 0x10002).first;
constexpr std::uint32_t kBoardManufacturerText = Board(Type::BoardText, 0).first;
constexpr std::uint32_t kBoardRevisionText = Board(Type::BoardText, 2).first;
constexpr std::uint32_t kBoardSerialText = Board(Type::BoardText, 3).first;
constexpr std::uint32_t kBoardBiosRevisionText = Board(Type::BoardText, 4).first;
constexpr std::uint32_t kBoardHwRevisionText = Board(Type::BoardText, 5).first;
constexpr std::uint32_t kBoardPlatformTypeText = Board(Type::BoardText, 6).first;

// Board monitor values, one register per monitor identifier, in the order they are read:
// by identifier, which is not the order of the registers.
struct BoardMonitorSlot {
    std::uint32_t identifier;
    std::uint32_t reg;
};

constexpr std::size_t kMonitorCount = [] {
    std::size_t n = 0;
    for (const Row& row : kRows) n += row.type == Type::MonitorValue ? 1 : 0;
    return n;
}();

constexpr std::array<BoardMonitorSlot, kMonitorCount> kBoardMonitorSlots = [] {
    std::array<BoardMonitorSlot, kMonitorCount> slots{};
    std::size_t n = 0;
    for (const Row& row : kRows) {
        if (row.type != Type::MonitorValue) continue;
        std::size_t at = n++;  // insertion by identifier
        for (; at > 0 && slots[at - 1].identifier > row.identifier; --at) slots[at] = slots[at - 1];
        slots[at] = {row.identifier, row.first};
    }
    return slots;
}();
}  // namespace reg

// The input registers of the extended figures, looked up in kInputRows; a volume slot's
// registers are VolumeSlot(k) plus these offsets, looked up in kVolumeSlotRows.
namespace reg {
template <std::size_t N>
consteval std::uint32_t FirstOf(const Row (&rows)[N], std::string_view id) {
    std::size_t found = N;
    for (std::size_t i = 0; i < N; ++i) {
        if (std::string_view(rows[i].id) != id) continue;
        if (found != N) throw "more than one row has this id";
        found = i;
    }
    if (found == N) throw "no row has this id";
    return rows[found].first;
}

namespace input {
constexpr std::uint32_t kLayoutVersion = FirstOf(kInputRows, "layout_version");
constexpr std::uint32_t kUptime = FirstOf(kInputRows, "uptime");  // low half first
constexpr std::uint32_t kVolumeCount = FirstOf(kInputRows, "volume_count");
// The ages, one register per source in the order of FigureSource.
constexpr std::uint32_t kAges[] = {
    FirstOf(kInputRows, "age_processor_load"), FirstOf(kInputRows, "age_network"),
    FirstOf(kInputRows, "age_memory"),         FirstOf(kInputRows, "age_package_temperature"),
    FirstOf(kInputRows, "age_board_monitor"),  FirstOf(kInputRows, "age_volumes")};
constexpr std::uint32_t kVolumeTotal = FirstOf(kVolumeSlotRows, "volume_total");
constexpr std::uint32_t kVolumeFree = FirstOf(kVolumeSlotRows, "volume_free");
constexpr std::uint32_t kVolumeFreeShare = FirstOf(kVolumeSlotRows, "volume_free_share");
constexpr std::uint32_t kVolumeReadOnly = FirstOf(kVolumeSlotRows, "volume_read_only");
constexpr std::uint32_t kVolumeMountPoint = FirstOf(kVolumeSlotRows, "volume_mount_point");
}  // namespace input
}  // namespace reg
