#pragma once

// The holding registers the system fills by itself, and the input registers of the
// extended figures ([SYSTEM] ExtendedFigures=1), written once. The service writes
// them by the reg::k... names of register_map.h, which are looked up here; the status
// tool shows the views of these rows; docs/register-map.md is generated from them
// (register_map_doc). A register added or moved is changed here and nowhere else.
// Numbers are the 0-based register numbers of the protocol.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace reg {

// How a row's registers encode it.
enum class Type : std::uint8_t {
    Word,          // unsigned 16-bit value
    Signed,        // signed 16-bit value
    BytePair,      // two 8-bit numbers, the first in the high byte
    DateTime,      // three byte pairs: year mod 100|month, day|hour, minute|second
    DoubleWord,    // 32-bit value, the low 16 bits in the lower-numbered register
    Text,          // two single-byte characters per register, high byte first
    BoardValue,    // a board library value: the first register of its slot
    BoardText,     // a board library text: a whole slot
    MonitorValue,  // a board monitor value, the low 16 bits of the library's value
};

// When a row is written.
enum class Refresh : std::uint8_t { Fill, Snapshot, Sampler };

// How the status tool shows a value.
enum class Form : std::uint8_t {
    Text,
    Plain,
    Signed,
    HighByte,
    LowByte,
    Double,
    DateTime,
    Version,
    Tenths  // a plain value in tenths, shown with one decimal
};

// One value the status tool shows; a byte pair has one for each byte.
struct View {
    const char* key = nullptr;    // JSON key, its unit part of it; null: no second view
    const char* label = nullptr;  // text output label
    Form form = Form::Plain;
    bool allOnesUnavailable = false;  // 0xFFFF (0xFF for a byte) reads "not available"
    std::uint8_t position = 0;        // place in the tool's output, from 1
};

struct Row {
    const char* id;  // the row's name in code (reg::At)
    std::uint32_t first;
    std::uint32_t count;
    Type type;
    const char* unit;     // shown after the value by the tool, "" for none
    const char* name;     // what it holds; for a board row the library's name, if any
    const char* meaning;  // encoding and unit, as the register map states them
    const char* failure;  // what it reads when its reading fails
    Refresh refresh;
    std::uint32_t identifier;  // board and monitor rows: the board library's identifier
    View views[2];
    const char* metricLabel = nullptr;  // a board text: its label on the metrics page
};

constexpr std::uint32_t kTextFieldRegisters = 16;  // 32 characters
constexpr std::uint32_t kBoardSlotRegisters = 10;  // a board text slot: 20 characters
constexpr std::uint32_t kBoardArea = 206;          // fifteen 10-register slots
constexpr std::uint32_t kBoardSlots = 15;

// The board area: slot k starts at 206 + 10k. A value slot uses its first register only.
constexpr std::uint32_t BoardSlot(std::uint32_t k) { return kBoardArea + kBoardSlotRegisters * k; }
constexpr std::uint32_t kBoardAreaEnd = BoardSlot(kBoardSlots);  // first register past it

constexpr std::uint16_t kUnavailable = 0xFFFF;  // a value register whose reading failed

// clang-format off
// In register order. Views: key, label, form, 0xFFFF reads "not available", position;
// then a board text's label on the metrics page.
inline constexpr Row kRows[] = {
    {"ident_marker", 0, 1, Type::Word, "", "Identification marker",
     "1 after every identification fill", "—", Refresh::Fill, 0,
     {{"identification_marker", "identification marker", Form::Plain, false, 56}}},
    {"heartbeat", 1, 1, Type::Word, "", "Heartbeat",
     "plain value, +1 every 100 ms, wraps from 65535 to 0; counted from the clock when it is "
     "read, and a value a master writes is where the count goes on from", "—", Refresh::Snapshot, 0,
     {{"heartbeat", "heartbeat", Form::Plain, false, 55}}},
    {"date_time", 2, 3, Type::DateTime, "", "Date and time",
     "three byte pairs (local time): year modulo 100 and month 1–12, then day of month 1–31 and "
     "hour 0–23, then minute 0–59 and second 0–59", "—", Refresh::Snapshot, 0,
     {{"date_time", "date and time", Form::DateTime, false, 8}}},
    {"memory_cpu_load", 5, 1, Type::BytePair, "%", "Memory load and processor load",
     "memory load in percent × 256 + processor load in percent",
     "memory status unreadable: high byte 0xFF (no percentage), low byte still the processor load",
     Refresh::Snapshot, 0,
     {{"memory_load_percent", "memory load", Form::HighByte, true, 9},
      {"cpu_load_percent", "CPU load", Form::LowByte, false, 12}}},
    {"net_load_12", 6, 1, Type::BytePair, "%", "Network load, adapters 1 and 2",
     "byte pair: percent of link speed (received plus sent, so up to 200 on a full-duplex link; "
     "held at 255 when higher) of the first and second metered adapter",
     "a missing adapter's byte is 0; not written at all when no adapter is metered",
     Refresh::Snapshot, 0,
     {{"network_load_1_percent", "network load adapter 1", Form::HighByte, false, 13},
      {"network_load_2_percent", "network load adapter 2", Form::LowByte, false, 14}}},
    {"net_load_34", 7, 1, Type::BytePair, "%", "Network load, adapters 3 and 4",
     "byte pair: third and fourth adapter",
     "a missing adapter's byte is 0; not written when fewer than three adapters are metered",
     Refresh::Snapshot, 0,
     {{"network_load_3_percent", "network load adapter 3", Form::HighByte, false, 15},
      {"network_load_4_percent", "network load adapter 4", Form::LowByte, false, 16}}},
    {"sample_count", 8, 2, Type::DoubleWord, "", "Sample count",
     "double register: one-second samples taken since the sampler started (an identification "
     "fill zeroes the registers only until the next sample)", "—", Refresh::Sampler, 0,
     {{"sample_count", "sample count", Form::Double, false, 54}}},
    {"avail_memory", 10, 1, Type::Word, "MB", "Available physical memory",
     "plain value, MB (low 16 bits)", "0xFFFF", Refresh::Snapshot, 0,
     {{"memory_available_mb", "memory available", Form::Plain, true, 10}}},
    {"local_address", 11, kTextFieldRegisters, Type::Text, "", "Local address",
     "text field, 32 characters: the dotted IPv4 address of this computer that the latest "
     "accepted TCP connection or the latest answered discovery request reached",
     "field 0 until the first such event", Refresh::Snapshot, 0,
     {{"local_address", "local address", Form::Text, false, 7}}},
    {"sessions_open", 27, 1, Type::Word, "", "TCP sessions open",
     "plain value: accepted connections being served, the reading master's own included "
     "(data-center connections not counted)", "—", Refresh::Snapshot, 0,
     {{"tcp_sessions_open", "TCP sessions open", Form::Plain, false, 18}}},
    {"sessions_closed_for_room", 28, 1, Type::Word, "", "TCP sessions closed to make room",
     "plain value, low 16 bits of the count since start: connections without a request for "
     "10 s closed because all 32 slots were taken when a master connected", "—",
     Refresh::Snapshot, 0,
     {{"tcp_sessions_closed_for_room", "sessions closed to make room", Form::Plain, false, 19}}},
    {"connections_refused", 29, 1, Type::Word, "", "TCP connections refused",
     "plain value, low 16 bits of the count since start: new connections closed at once "
     "because all 32 slots held connections in use", "—", Refresh::Snapshot, 0,
     {{"tcp_connections_refused", "connections refused (full)", Form::Plain, false, 20}}},
    // Board monitor values: one register per monitor identifier, not in identifier order.
    {"monitor", 30, 1, Type::MonitorValue, "C", "temperature 1", "", "0xFFFF", Refresh::Snapshot, 0x20000,
     {{"monitor_temperature_1_c", "monitor 0x20000 temperature 1", Form::Signed, true, 36}}},
    {"monitor", 31, 1, Type::MonitorValue, "C", "temperature 2", "", "0xFFFF", Refresh::Snapshot, 0x20001,
     {{"monitor_temperature_2_c", "monitor 0x20001 temperature 2", Form::Signed, true, 37}}},
    {"monitor", 32, 1, Type::MonitorValue, "C", "temperature 3", "", "0xFFFF", Refresh::Snapshot, 0x20002,
     {{"monitor_temperature_3_c", "monitor 0x20002 temperature 3", Form::Signed, true, 38}}},
    {"monitor", 33, 1, Type::MonitorValue, "mV", "voltage 1", "", "0xFFFF", Refresh::Snapshot, 0x21000,
     {{"monitor_voltage_1_mv", "monitor 0x21000 voltage 1", Form::Plain, true, 39}}},
    {"monitor", 34, 1, Type::MonitorValue, "mV", "voltage 9", "", "0xFFFF", Refresh::Snapshot, 0x21008,
     {{"monitor_voltage_9_mv", "monitor 0x21008 voltage 9", Form::Plain, true, 47}}},
    {"monitor", 35, 1, Type::MonitorValue, "mV", "voltage 4", "", "0xFFFF", Refresh::Snapshot, 0x21003,
     {{"monitor_voltage_4_mv", "monitor 0x21003 voltage 4", Form::Plain, true, 42}}},
    {"monitor", 36, 1, Type::MonitorValue, "mV", "voltage 5", "", "0xFFFF", Refresh::Snapshot, 0x21004,
     {{"monitor_voltage_5_mv", "monitor 0x21004 voltage 5", Form::Plain, true, 43}}},
    {"monitor", 37, 1, Type::MonitorValue, "mV", "voltage 6", "", "0xFFFF", Refresh::Snapshot, 0x21005,
     {{"monitor_voltage_6_mv", "monitor 0x21005 voltage 6", Form::Plain, true, 44}}},
    {"monitor", 38, 1, Type::MonitorValue, "mV", "voltage 8", "", "0xFFFF", Refresh::Snapshot, 0x21007,
     {{"monitor_voltage_8_mv", "monitor 0x21007 voltage 8", Form::Plain, true, 46}}},
    {"monitor", 39, 1, Type::MonitorValue, "mV", "voltage 7", "", "0xFFFF", Refresh::Snapshot, 0x21006,
     {{"monitor_voltage_7_mv", "monitor 0x21006 voltage 7", Form::Plain, true, 45}}},
    {"monitor", 40, 1, Type::MonitorValue, "mV", "voltage 12", "", "0xFFFF", Refresh::Snapshot, 0x2100B,
     {{"monitor_voltage_12_mv", "monitor 0x2100B voltage 12", Form::Plain, true, 50}}},
    {"monitor", 41, 1, Type::MonitorValue, "RPM", "fan 1", "", "0xFFFF", Refresh::Snapshot, 0x22000,
     {{"monitor_fan_1_rpm", "monitor 0x22000 fan 1", Form::Plain, true, 52}}},
    {"monitor", 42, 1, Type::MonitorValue, "RPM", "fan 2", "", "0xFFFF", Refresh::Snapshot, 0x22001,
     {{"monitor_fan_2_rpm", "monitor 0x22001 fan 2", Form::Plain, true, 53}}},
    {"monitor", 50, 1, Type::MonitorValue, "mV", "voltage 2", "", "0xFFFF", Refresh::Snapshot, 0x21001,
     {{"monitor_voltage_2_mv", "monitor 0x21001 voltage 2", Form::Plain, true, 40}}},
    {"monitor", 51, 1, Type::MonitorValue, "mV", "voltage 3", "", "0xFFFF", Refresh::Snapshot, 0x21002,
     {{"monitor_voltage_3_mv", "monitor 0x21002 voltage 3", Form::Plain, true, 41}}},
    {"monitor", 52, 1, Type::MonitorValue, "mV", "voltage 10", "", "0xFFFF", Refresh::Snapshot, 0x21009,
     {{"monitor_voltage_10_mv", "monitor 0x21009 voltage 10", Form::Plain, true, 48}}},
    {"monitor", 53, 1, Type::MonitorValue, "mV", "voltage 11", "", "0xFFFF", Refresh::Snapshot, 0x2100A,
     {{"monitor_voltage_11_mv", "monitor 0x2100A voltage 11", Form::Plain, true, 49}}},
    {"monitor", 54, 1, Type::MonitorValue, "mV", "voltage 13", "", "0xFFFF", Refresh::Snapshot, 0x2100C,
     {{"monitor_voltage_13_mv", "monitor 0x2100C voltage 13", Form::Plain, true, 51}}},
    {"package_temperature", 100, 1, Type::Signed, "C", "Processor package temperature",
     "signed 16-bit, °C (the processor's temperature limit minus its digital readout)",
     "0xFFFF (processor without package sensor, driver library missing, or read failed)",
     Refresh::Snapshot, 0,
     {{"package_temperature_c", "CPU package temperature", Form::Signed, true, 17}}},
    {"total_memory", 102, 1, Type::Word, "MB", "Total physical memory",
     "plain value, MB (low 16 bits)", "0xFFFF", Refresh::Fill, 0,
     {{"memory_total_mb", "memory total", Form::Plain, true, 11}}},
    {"host_name", 110, kTextFieldRegisters, Type::Text, "", "Host name",
     "text field, at most 31 characters", "field 0", Refresh::Fill, 0,
     {{"host_name", "host name", Form::Text, false, 1}}},
    {"domain_name", 126, kTextFieldRegisters, Type::Text, "", "Domain name",
     "text field, at most 31 characters", "field 0", Refresh::Fill, 0,
     {{"domain_name", "domain name", Form::Text, false, 2}}},
    {"os_edition", 142, kTextFieldRegisters, Type::Text, "", "Operating-system edition",
     "text field, at most 31 characters", "field 0", Refresh::Fill, 0,
     {{"os_edition", "OS edition", Form::Text, false, 3}}},
    {"cpu_brand", 158, kTextFieldRegisters, Type::Text, "", "Processor brand",
     "text field, the first 32 characters of the processor's brand string", "—", Refresh::Fill, 0,
     {{"cpu_brand", "CPU brand", Form::Text, false, 4}}},
    {"description", 174, kTextFieldRegisters, Type::Text, "", "Description",
     "text field: setting SYSTEM/DESC of TESKMod.ini, at most 31 characters",
     "field 0 when the setting is missing or empty", Refresh::Fill, 0,
     {{"description", "description", Form::Text, false, 5}}},
    {"location", 190, kTextFieldRegisters, Type::Text, "", "Location",
     "text field: setting SYSTEM/Location, at most 31 characters", "field 0 when missing or empty",
     Refresh::Fill, 0,
     {{"location", "location", Form::Text, false, 6}}},
    // Board identification: slot k at register 206 + 10k, each value or text of the board
    // library in a slot of its own.
    {"board_value", BoardSlot(0), 1, Type::BoardValue, "", "", "plain value", "0xFFFF", Refresh::Fill, 1,
     {{"board_chassis_type", "board value 1 (chassis type)", Form::Plain, true, 21}}},
    {"board_value", BoardSlot(1), 1, Type::BoardValue, "", "GET_SPEC_VERSION", "plain value", "0xFFFF",
     Refresh::Fill, 0,
     {{"board_smbios_version", "board value 0 (SMBIOS version)", Form::Version, true, 22}}},
    {"board_value", BoardSlot(2), 1, Type::BoardValue, "", "", "plain value", "0xFFFF", Refresh::Fill, 2,
     {{"board_monitor_count", "board value 2 (monitor count)", Form::Plain, true, 23}}},
    {"board_text", BoardSlot(3), kBoardSlotRegisters, Type::BoardText, "", "BOARD_NAME_STR", "", "",
     Refresh::Fill, 1,
     {{"board_name", "board name", Form::Text, false, 24}}, "name"},
    {"board_value", BoardSlot(4), 1, Type::BoardValue, "", "BOARD_PNPID_VAL", "plain value (low 16 bits)",
     "0xFFFF", Refresh::Fill, 3,
     {{"board_pnp_id", "board PnP id", Form::Plain, true, 25}}},
    {"board_value", BoardSlot(5), 1, Type::BoardValue, "", "BOARD_PLATFORM_REV_VAL", "plain value",
     "0xFFFF", Refresh::Fill, 4,
     {{"board_platform_revision", "board platform revision", Form::Plain, true, 26}}},
    {"board_value", BoardSlot(6), 1, Type::BoardValue, "", "BOARD_DRIVER_VERSION_VAL", "plain value",
     "0xFFFF", Refresh::Fill, 0x10000,
     {{"board_driver_version", "board driver version", Form::Version, true, 27}}},
    {"board_value", BoardSlot(7), 1, Type::BoardValue, "", "BOARD_LIB_VERSION_VAL", "plain value",
     "0xFFFF", Refresh::Fill, 0x10001,
     {{"board_library_version", "board library version", Form::Version, true, 28}}},
    {"board_value", BoardSlot(8), 1, Type::BoardValue, "", "BOARD_FIRMWARE_VERSION_VAL", "plain value",
     "0xFFFF", Refresh::Fill, 0x10002,
     {{"board_firmware_version", "board firmware version", Form::Version, true, 29}}},
    {"board_text", BoardSlot(9), kBoardSlotRegisters, Type::BoardText, "", "BOARD_MANUFACTURER_STR", "",
     "", Refresh::Fill, 0,
     {{"board_manufacturer", "board manufacturer", Form::Text, false, 30}}, "manufacturer"},
    {"board_text", BoardSlot(10), kBoardSlotRegisters, Type::BoardText, "", "BOARD_REVISION_STR", "", "",
     Refresh::Fill, 2,
     {{"board_revision", "board revision", Form::Text, false, 31}}, "revision"},
    {"board_text", BoardSlot(11), kBoardSlotRegisters, Type::BoardText, "", "BOARD_SERIAL_STR", "", "",
     Refresh::Fill, 3,
     {{"board_serial", "board serial number", Form::Text, false, 32}}, "serial"},
    {"board_text", BoardSlot(12), kBoardSlotRegisters, Type::BoardText, "", "BOARD_BIOS_REVISION_STR", "",
     "", Refresh::Fill, 4,
     {{"board_bios_revision", "board BIOS revision", Form::Text, false, 33}}, "bios_revision"},
    {"board_text", BoardSlot(13), kBoardSlotRegisters, Type::BoardText, "", "BOARD_HW_REVISION_STR", "",
     "", Refresh::Fill, 5,
     {{"board_hw_revision", "board hardware revision", Form::Text, false, 34}}, "hardware_revision"},
    {"board_text", BoardSlot(14), kBoardSlotRegisters, Type::BoardText, "", "BOARD_PLATFORM_TYPE_STR", "",
     "", Refresh::Fill, 6,
     {{"board_platform_type", "board platform type", Form::Text, false, 35}}, "platform_type"},
};
// clang-format on


// --- the input registers of the extended figures ---------------------------------------
// Written only with [SYSTEM] ExtendedFigures=1, at every status refresh, from what the
// sampler and the refresh last read; without the switch every input register stays 0.
// A master reads register 0 first: the layout it then finds is the one of that version.
// The rows' views are numbered apart from the holding registers' (the status tool shows
// this block after them); a volume slot's views are numbered within the slot.

constexpr std::uint16_t kInputLayoutVersion = 1;
constexpr std::uint32_t kVolumeSlots = 8;
constexpr std::uint32_t kVolumeArea = 16;           // slot k starts at 16 + 22k
constexpr std::uint32_t kVolumeSlotRegisters = 22;
constexpr std::uint32_t VolumeSlot(std::uint32_t k) { return kVolumeArea + kVolumeSlotRegisters * k; }
constexpr std::uint32_t kInputBlockEnd = VolumeSlot(kVolumeSlots);  // first register past it
constexpr std::uint16_t kAgeHeld = 0xFFFE;  // an age of 65534 s or more

// clang-format off
inline constexpr Row kInputRows[] = {
    {"layout_version", 0, 1, Type::Word, "", "Layout version",
     "plain value: 1 for the layout of this table; 0 while the extended figures are off", "—",
     Refresh::Snapshot, 0,
     {{"layout_version", "input layout version", Form::Plain, false, 1}}},
    {"uptime", 1, 2, Type::DoubleWord, "s", "Uptime",
     "double register: seconds since the computer started", "0xFFFF in both registers",
     Refresh::Snapshot, 0,
     {{"uptime_s", "uptime", Form::Double, false, 2}}},
    {"volume_count", 3, 1, Type::Word, "", "Volumes published",
     "plain value, 0–8: the volume slots that hold a volume, from the first", "—",
     Refresh::Snapshot, 0,
     {{"volume_count", "volumes published", Form::Plain, false, 3}}},
    {"age_processor_load", 4, 1, Type::Word, "s", "Age of the processor load",
     "plain value: seconds since the sampler last read the processor times (held at 65534)",
     "0xFFFF when it never read them", Refresh::Snapshot, 0,
     {{"age_processor_load_s", "age of processor load", Form::Plain, true, 4}}},
    {"age_network", 5, 1, Type::Word, "s", "Age of the network meters",
     "plain value: seconds since the sampler last read every metered adapter (held at 65534)",
     "0xFFFF when it never did, or no adapter is metered", Refresh::Snapshot, 0,
     {{"age_network_s", "age of network meters", Form::Plain, true, 5}}},
    {"age_memory", 6, 1, Type::Word, "s", "Age of the memory status",
     "plain value: seconds since the memory status was last read (held at 65534)",
     "0xFFFF when it never was", Refresh::Snapshot, 0,
     {{"age_memory_s", "age of memory status", Form::Plain, true, 6}}},
    {"age_package_temperature", 7, 1, Type::Word, "s", "Age of the package temperature",
     "plain value: seconds since the package temperature was last read (held at 65534)",
     "0xFFFF when it never was", Refresh::Snapshot, 0,
     {{"age_package_temperature_s", "age of package temperature", Form::Plain, true, 7}}},
    {"age_board_monitor", 8, 1, Type::Word, "s", "Age of the board monitor values",
     "plain value: seconds since a board monitor value was last read (held at 65534)",
     "0xFFFF when none ever was", Refresh::Snapshot, 0,
     {{"age_board_monitor_s", "age of board monitor values", Form::Plain, true, 8}}},
    {"age_volumes", 9, 1, Type::Word, "s", "Age of the volume figures",
     "plain value: seconds since every listed volume last gave its figures within a second "
     "(held at 65534)", "0xFFFF when they never did", Refresh::Snapshot, 0,
     {{"age_volumes_s", "age of volume figures", Form::Plain, true, 9}}},
};

// One volume slot, by register within the slot (slot k: add 16 + 22k).
inline constexpr Row kVolumeSlotRows[] = {
    {"volume_total", 0, 2, Type::DoubleWord, "MB", "Total space",
     "double register, MB (MiB, truncated)", "—", Refresh::Snapshot, 0,
     {{"total_mb", "total", Form::Double, false, 1}}},
    {"volume_free", 2, 2, Type::DoubleWord, "MB", "Free space",
     "double register, MB (MiB, truncated): what an unprivileged user may still write",
     "—", Refresh::Snapshot, 0,
     {{"free_mb", "free", Form::Double, false, 2}}},
    {"volume_free_share", 4, 1, Type::Word, "%", "Free share",
     "plain value, tenths of a percent of the total, 0–1000 (truncated)", "0 for a total of 0",
     Refresh::Snapshot, 0,
     {{"free_percent", "free share", Form::Tenths, false, 3}}},
    {"volume_read_only", 5, 1, Type::Word, "", "Read-only",
     "plain value: 1 when the file system is read-only (Linux: its own mount options, so a "
     "remount after errors shows and a read-only view of a writable one does not; Windows: "
     "the volume's flag), else 0", "—", Refresh::Snapshot, 0,
     {{"read_only", "read-only", Form::Plain, false, 4}}},
    {"volume_mount_point", 6, kTextFieldRegisters, Type::Text, "", "Mount point or drive",
     "text field, 32 characters: the mount point (\"/\", \"/var/log\") or drive (\"C:\\\"), "
     "cut to the field", "—", Refresh::Snapshot, 0,
     {{"mount_point", "mount point", Form::Text, false, 5}}},
};
// clang-format on

constexpr std::size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

constexpr bool IsBoard(Type type) { return type == Type::BoardValue || type == Type::BoardText; }

// The one row with this id (a compile error when there is none or more than one). Rows
// are found by index: a pointer to the row would not stay a constant expression where
// the undefined-behaviour checks guard every dereference.
consteval const Row& At(std::string_view id) {
    std::size_t found = kRowCount;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        if (std::string_view(kRows[i].id) != id) continue;
        if (found != kRowCount) throw "more than one row has this id";
        found = i;
    }
    if (found == kRowCount) throw "no row has this id";
    return kRows[found];
}

// The row of a board library value or text, or of a monitor value, by its identifier.
consteval const Row& Board(Type type, std::uint32_t identifier) {
    std::size_t found = kRowCount;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        if (kRows[i].type != type || kRows[i].identifier != identifier) continue;
        if (found != kRowCount) throw "more than one row has this identifier";
        found = i;
    }
    if (found == kRowCount) throw "no row has this identifier";
    return kRows[found];
}

// --- checks of the table --------------------------------------------------------------

namespace schema_checks {

// Rows follow each other in register order without overlapping, inside the 16-bit
// register space; each has a width its type allows.
constexpr bool RowsInOrderAndApart(std::span<const Row> rows, std::uint32_t end = 0x10000) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.count == 0 || row.first + row.count > end) return false;
        if (i > 0 && rows[i - 1].first + rows[i - 1].count > row.first) return false;
        switch (row.type) {
            case Type::DoubleWord:
                if (row.count != 2) return false;
                break;
            case Type::DateTime:
                if (row.count != 3) return false;
                break;
            case Type::Text:
            case Type::BoardText:
                break;
            default:
                if (row.count != 1) return false;
        }
    }
    return true;
}

// The board area holds exactly its fifteen slots, in slot order: a value in the first
// register of its slot, a text filling it; and nothing else lies in the area.
constexpr bool BoardSlotsAsPublished() {
    std::uint32_t slot = 0;
    for (const Row& row : kRows) {
        const bool inArea = row.first >= kBoardArea && row.first < kBoardAreaEnd;
        if (inArea != IsBoard(row.type)) return false;
        if (!inArea) continue;
        if (row.first != BoardSlot(slot)) return false;
        if (row.count != (row.type == Type::BoardText ? kBoardSlotRegisters : 1)) return false;
        ++slot;
    }
    return slot == kBoardSlots;
}

// Every row is shown by the status tool, each view with its own key and label and its own
// place in the output (1, 2, 3, ... with none left out); a byte pair shows both bytes.
constexpr bool ViewsComplete(std::span<const Row> rows) {
    std::size_t views = 0;
    for (const Row& row : rows) {
        for (const View& view : row.views) {
            if (view.key == nullptr) continue;
            ++views;
            for (const Row& other : rows) {
                for (const View& o : other.views) {
                    if (o.key == nullptr || &o == &view) continue;
                    if (std::string_view(o.key) == view.key) return false;
                    if (std::string_view(o.label) == view.label) return false;
                    if (o.position == view.position) return false;
                }
            }
        }
        const bool pair = row.type == Type::BytePair;
        if (row.views[0].key == nullptr || (row.views[1].key != nullptr) != pair) return false;
        if (pair && (row.views[0].form != Form::HighByte || row.views[1].form != Form::LowByte))
            return false;
    }
    for (const Row& row : rows) {
        for (const View& view : row.views) {
            if (view.key != nullptr && (view.position < 1 || view.position > views)) return false;
        }
    }
    return true;
}

// A view decodes its row the way the row is written.
constexpr bool FormsFitTypes(std::span<const Row> rows) {
    for (const Row& row : rows) {
        const Form form = row.views[0].form;
        switch (row.type) {
            case Type::Text:
            case Type::BoardText:
                if (form != Form::Text) return false;
                break;
            case Type::DateTime:
                if (form != Form::DateTime) return false;
                break;
            case Type::DoubleWord:
                if (form != Form::Double) return false;
                break;
            case Type::Signed:
                if (form != Form::Signed) return false;
                break;
            case Type::Word:
                if (form != Form::Plain && form != Form::Tenths) return false;
                break;
            case Type::BytePair:
                break;  // checked with the views
            case Type::BoardValue:
                if (form != Form::Plain && form != Form::Version) return false;
                break;
            case Type::MonitorValue:
                if (form != Form::Plain && form != Form::Signed) return false;
                break;
        }
    }
    return true;
}

// A text field's meaning states how many characters it holds ("32 characters", or "at
// most 31 characters" when a zero byte always ends it), and that fits its registers.
constexpr bool StatesItsSize(std::string_view meaning, std::size_t characters) {
    constexpr std::string_view kUnit = " characters";
    for (std::size_t at = meaning.find(kUnit); at != std::string_view::npos;
         at = meaning.find(kUnit, at + 1)) {
        std::size_t start = at;
        while (start > 0 && meaning[start - 1] >= '0' && meaning[start - 1] <= '9') --start;
        if (start == at) continue;
        std::size_t n = 0;
        for (std::size_t i = start; i < at; ++i)
            n = 10 * n + static_cast<std::size_t>(meaning[i] - '0');
        const bool atMost = meaning.substr(0, start).ends_with("at most ");
        if (n == (atMost ? characters - 1 : characters)) return true;
    }
    return false;
}

constexpr bool TextsFitTheirRegisters(std::span<const Row> rows) {
    for (const Row& row : rows) {
        if (row.type == Type::Text && !StatesItsSize(row.meaning, 2 * row.count)) return false;
    }
    return true;
}

// Each board value, board text and monitor identifier has one row only.
constexpr bool IdentifiersOnce() {
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        const bool identified = IsBoard(row.type) || row.type == Type::MonitorValue;
        if (!identified && row.identifier != 0) return false;
        for (std::size_t j = i + 1; identified && j < kRowCount; ++j) {
            if (kRows[j].type == row.type && kRows[j].identifier == row.identifier) return false;
        }
    }
    return true;
}

// Each board text has a label of its own on the metrics page; no other row has one.
constexpr bool MetricLabelsOnBoardTexts() {
    for (const Row& row : kRows) {
        const bool labelled = row.metricLabel != nullptr && *row.metricLabel != '\0';
        if (labelled != (row.type == Type::BoardText)) return false;
        for (const Row& other : kRows) {
            if (&other != &row && labelled && other.metricLabel != nullptr &&
                std::string_view(other.metricLabel) == row.metricLabel)
                return false;
        }
    }
    return true;
}

static_assert(RowsInOrderAndApart(kRows) && RowsInOrderAndApart(kInputRows, kVolumeArea) &&
                  RowsInOrderAndApart(kVolumeSlotRows, kVolumeSlotRegisters),
              "rows must be in register order, must not overlap, and the input rows must lie "
              "before the volume slots, a slot's rows within it");
static_assert(BoardSlotsAsPublished(), "the board area is fifteen 10-register slots from 206");
static_assert(ViewsComplete(kRows) && ViewsComplete(kInputRows) && ViewsComplete(kVolumeSlotRows),
              "every row needs its view(s), with keys, labels and places of their own");
static_assert(FormsFitTypes(kRows) && FormsFitTypes(kInputRows) && FormsFitTypes(kVolumeSlotRows), "a view must decode its row the way the row is written");
static_assert(TextsFitTheirRegisters(kRows) && TextsFitTheirRegisters(kVolumeSlotRows),
              "a text field's meaning must state its size, which fits its registers");
static_assert(IdentifiersOnce(), "a board or monitor identifier has one row only");
static_assert(MetricLabelsOnBoardTexts(),
              "each board text, and nothing else, has a metric label of its own");

}  // namespace schema_checks

}  // namespace reg
