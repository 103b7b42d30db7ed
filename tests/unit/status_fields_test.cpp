// The status tool's decoding of the published registers, on register images built here.
#include "status_fields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "json_reader.h"

namespace {

// Register words of a field holding text: two characters per register, high byte
// first, zero bytes to the end of the field (none when the text fills it).
void PutText(std::vector<std::uint16_t>& image, std::size_t first, std::size_t registers,
             const std::string& text) {
    std::string bytes = text.substr(0, 2 * registers);
    bytes.resize(2 * registers, '\0');
    for (std::size_t i = 0; i < registers; ++i) {
        image[first + i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) << 8 |
                                                      static_cast<unsigned char>(bytes[2 * i + 1]));
    }
}

// The image of a healthy service: the worked examples of the register map.
std::vector<std::uint16_t> HealthyImage() {
    std::vector<std::uint16_t> image(PublishedRegisterCount(), 0);
    image[0] = 1;
    image[1] = 4321;
    image[2] = 0x0903;  // 2009, March
    image[3] = 0x070E;  // 7th, 14 h
    image[4] = 0x0509;  // 05:09
    image[5] = 0x4B25;  // memory 75 %, processor 37 %
    image[6] = 0x0C03;  // adapters 12 % and 3 %
    image[7] = 0x6400;  // adapter 3 at 100 %, no fourth
    image[8] = 0x2345;  // sample count 0x12345, low half first
    image[9] = 0x0001;
    image[10] = 1024;
    PutText(image, 11, 16, "192.168.10.7");
    image[27] = 32;  // sessions open, closed to make room, refused
    image[28] = 7;
    image[29] = 65535;
    const std::uint16_t monitors[] = {58,   0xFFFB, 40,   3300, 0xFFFF, 1200, 1800, 2500, 1050,
                                      3000, 950,    2400, 0};
    for (std::size_t i = 0; i < 13; ++i) image[30 + i] = monitors[i];
    const std::uint16_t moreMonitors[] = {5000, 12000, 900, 1500, 4464};
    for (std::size_t i = 0; i < 5; ++i) image[50 + i] = moreMonitors[i];
    image[100] = 0xFFFB;  // -5 C
    image[102] = 4096;
    PutText(image, 110, 16, "srv1");
    PutText(image, 126, 16, "plant.example");
    PutText(image, 142, 16, "Debian GNU/Linux 12 (bookworm)");
    PutText(image, 158, 16, "Generic CPU @ 2.40GHz with a long brand");
    PutText(image, 174, 16, "Pump room PC");
    PutText(image, 190, 16, "Hall 2");
    image[206] = 3;
    image[216] = 0x0304;
    image[226] = 18;
    PutText(image, 236, 10, "Exactly Twenty Chars");
    image[246] = 0x2345;
    image[256] = 2;
    image[266] = 0x0102;
    image[276] = 0x0100;
    image[286] = 0x0511;
    PutText(image, 296, 10, "Board Maker");
    PutText(image, 306, 10, "Rev A");
    PutText(image, 316, 10, "SN-0123456789-ABCDEF");
    PutText(image, 326, 10, "BIOS 2.1");
    PutText(image, 336, 10, "");
    PutText(image, 346, 10, "Test Rack");
    return image;
}

// What the text output shows after each field's label, by JSON key.
std::map<std::string, std::string> ShownByKey(const std::vector<std::uint16_t>& image) {
    std::string text = FormatStatusText(DecodeStatus(image));
    std::map<std::string, std::string> byLabel;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        std::size_t colon = line.find(" : ");
        if (colon != std::string::npos) {
            std::string label = line.substr(0, colon);
            label.erase(label.find_last_not_of(' ') + 1);
            byLabel[label] = line.substr(colon + 3);
        }
        start = end == std::string::npos ? text.size() : end + 1;
    }
    std::map<std::string, std::string> byKey;
    for (const StatusField& field : StatusFields()) {
        if (byLabel.count(field.label)) byKey[field.key] = byLabel[field.label];
    }
    return byKey;
}

// The members of the JSON output; fails the test when it is not one valid object.
JsonMembers JsonOf(const std::vector<std::uint16_t>& image) {
    std::string json = FormatStatusJson(DecodeStatus(image));
    JsonMembers members;
    JsonReader reader(json);
    EXPECT_TRUE(reader.ReadObject(&members)) << reader.error() << "\n" << json;
    return members;
}

struct Shown {
    const char* key;
    const char* text;  // after the label in the text output
    JsonValue::Type type;
    const char* json;  // a string's decoded text or a number's literal
};

void ExpectShown(const std::vector<std::uint16_t>& image, const std::vector<Shown>& cases) {
    std::map<std::string, std::string> text = ShownByKey(image);
    JsonMembers json = JsonOf(image);
    for (const Shown& c : cases) {
        EXPECT_EQ(text[c.key], c.text) << c.key;
        const JsonValue* value = FindMember(json, c.key);
        ASSERT_NE(value, nullptr) << c.key;
        EXPECT_EQ(value->type, c.type) << c.key;
        if (c.type != JsonValue::Null) {
            EXPECT_EQ(value->text, c.json) << c.key;
        }
    }
}

constexpr auto S = JsonValue::String;
constexpr auto N = JsonValue::Number;
constexpr auto Null = JsonValue::Null;

}  // namespace

TEST(StatusFields, EveryFieldHasItsOwnKeyAndLabelAndIsShownOnce) {
    std::set<std::string> keys, labels;
    for (const StatusField& field : StatusFields()) {
        EXPECT_TRUE(keys.insert(field.key).second) << field.key;
        EXPECT_TRUE(labels.insert(field.label).second) << field.label;
    }
    std::vector<std::uint16_t> image = HealthyImage();
    EXPECT_EQ(ShownByKey(image).size(), StatusFields().size());
    EXPECT_EQ(JsonOf(image).size(), StatusFields().size());
}

// The whole output, byte for byte: field order, labels, their padding, units and keys
// are what scripts that read the tool's output rely on.
TEST(StatusFields, WholeOutputOfAHealthyService) {
    const std::vector<FieldValue> values = DecodeStatus(HealthyImage());
    EXPECT_EQ(FormatStatusText(values), R"out(host name                      : srv1
domain name                    : plant.example
OS edition                     : Debian GNU/Linux 12 (bookworm)
CPU brand                      : Generic CPU @ 2.40GHz with a lon
description                    : Pump room PC
location                       : Hall 2
local address                  : 192.168.10.7
date and time                  : 2009-03-07 14:05:09
memory load                    : 75 %
memory available               : 1024 MB
memory total                   : 4096 MB
CPU load                       : 37 %
network load adapter 1         : 12 %
network load adapter 2         : 3 %
network load adapter 3         : 100 %
network load adapter 4         : 0 %
CPU package temperature        : -5 C
TCP sessions open              : 32
sessions closed to make room   : 7
connections refused (full)     : 65535
board value 1 (chassis type)   : 3
board value 0 (SMBIOS version) : 3.4
board value 2 (monitor count)  : 18
board name                     : Exactly Twenty Chars
board PnP id                   : 9029
board platform revision        : 2
board driver version           : 1.2
board library version          : 1.0
board firmware version         : 5.17
board manufacturer             : Board Maker
board revision                 : Rev A
board serial number            : SN-0123456789-ABCDEF
board BIOS revision            : BIOS 2.1
board hardware revision        : (empty)
board platform type            : Test Rack
monitor 0x20000 temperature 1  : 58 C
monitor 0x20001 temperature 2  : -5 C
monitor 0x20002 temperature 3  : 40 C
monitor 0x21000 voltage 1      : 3300 mV
monitor 0x21001 voltage 2      : 5000 mV
monitor 0x21002 voltage 3      : 12000 mV
monitor 0x21003 voltage 4      : 1200 mV
monitor 0x21004 voltage 5      : 1800 mV
monitor 0x21005 voltage 6      : 2500 mV
monitor 0x21006 voltage 7      : 3000 mV
monitor 0x21007 voltage 8      : 1050 mV
monitor 0x21008 voltage 9      : not available
monitor 0x21009 voltage 10     : 900 mV
monitor 0x2100A voltage 11     : 1500 mV
monitor 0x2100B voltage 12     : 950 mV
monitor 0x2100C voltage 13     : 4464 mV
monitor 0x22000 fan 1          : 2400 RPM
monitor 0x22001 fan 2          : 0 RPM
sample count                   : 74565
heartbeat                      : 4321
identification marker          : 1
)out");
    EXPECT_EQ(FormatStatusJson(values), R"out({
  "host_name": "srv1",
  "domain_name": "plant.example",
  "os_edition": "Debian GNU/Linux 12 (bookworm)",
  "cpu_brand": "Generic CPU @ 2.40GHz with a lon",
  "description": "Pump room PC",
  "location": "Hall 2",
  "local_address": "192.168.10.7",
  "date_time": "2009-03-07 14:05:09",
  "memory_load_percent": 75,
  "memory_available_mb": 1024,
  "memory_total_mb": 4096,
  "cpu_load_percent": 37,
  "network_load_1_percent": 12,
  "network_load_2_percent": 3,
  "network_load_3_percent": 100,
  "network_load_4_percent": 0,
  "package_temperature_c": -5,
  "tcp_sessions_open": 32,
  "tcp_sessions_closed_for_room": 7,
  "tcp_connections_refused": 65535,
  "board_chassis_type": 3,
  "board_smbios_version": "3.4",
  "board_monitor_count": 18,
  "board_name": "Exactly Twenty Chars",
  "board_pnp_id": 9029,
  "board_platform_revision": 2,
  "board_driver_version": "1.2",
  "board_library_version": "1.0",
  "board_firmware_version": "5.17",
  "board_manufacturer": "Board Maker",
  "board_revision": "Rev A",
  "board_serial": "SN-0123456789-ABCDEF",
  "board_bios_revision": "BIOS 2.1",
  "board_hw_revision": "",
  "board_platform_type": "Test Rack",
  "monitor_temperature_1_c": 58,
  "monitor_temperature_2_c": -5,
  "monitor_temperature_3_c": 40,
  "monitor_voltage_1_mv": 3300,
  "monitor_voltage_2_mv": 5000,
  "monitor_voltage_3_mv": 12000,
  "monitor_voltage_4_mv": 1200,
  "monitor_voltage_5_mv": 1800,
  "monitor_voltage_6_mv": 2500,
  "monitor_voltage_7_mv": 3000,
  "monitor_voltage_8_mv": 1050,
  "monitor_voltage_9_mv": null,
  "monitor_voltage_10_mv": 900,
  "monitor_voltage_11_mv": 1500,
  "monitor_voltage_12_mv": 950,
  "monitor_voltage_13_mv": 4464,
  "monitor_fan_1_rpm": 2400,
  "monitor_fan_2_rpm": 0,
  "sample_count": 74565,
  "heartbeat": 4321,
  "identification_marker": 1
}
)out");
}

TEST(StatusFields, DecodesTheImageOfAHealthyService) {
    ExpectShown(HealthyImage(), {
        {"host_name", "srv1", S, "srv1"},
        {"domain_name", "plant.example", S, "plant.example"},
        {"os_edition", "Debian GNU/Linux 12 (bookworm)", S, "Debian GNU/Linux 12 (bookworm)"},
        {"cpu_brand", "Generic CPU @ 2.40GHz with a lon", S, "Generic CPU @ 2.40GHz with a lon"},
        {"description", "Pump room PC", S, "Pump room PC"},
        {"location", "Hall 2", S, "Hall 2"},
        {"local_address", "192.168.10.7", S, "192.168.10.7"},
        {"date_time", "2009-03-07 14:05:09", S, "2009-03-07 14:05:09"},
        {"memory_load_percent", "75 %", N, "75"},
        {"cpu_load_percent", "37 %", N, "37"},
        {"memory_available_mb", "1024 MB", N, "1024"},
        {"memory_total_mb", "4096 MB", N, "4096"},
        {"network_load_1_percent", "12 %", N, "12"},
        {"network_load_2_percent", "3 %", N, "3"},
        {"network_load_3_percent", "100 %", N, "100"},
        {"network_load_4_percent", "0 %", N, "0"},
        {"package_temperature_c", "-5 C", N, "-5"},
        {"tcp_sessions_open", "32", N, "32"},
        {"tcp_sessions_closed_for_room", "7", N, "7"},
        {"tcp_connections_refused", "65535", N, "65535"},
        {"sample_count", "74565", N, "74565"},
        {"heartbeat", "4321", N, "4321"},
        {"identification_marker", "1", N, "1"},
        {"board_chassis_type", "3", N, "3"},
        {"board_smbios_version", "3.4", S, "3.4"},
        {"board_monitor_count", "18", N, "18"},
        {"board_name", "Exactly Twenty Chars", S, "Exactly Twenty Chars"},
        {"board_pnp_id", "9029", N, "9029"},
        {"board_platform_revision", "2", N, "2"},
        {"board_driver_version", "1.2", S, "1.2"},
        {"board_library_version", "1.0", S, "1.0"},
        {"board_firmware_version", "5.17", S, "5.17"},
        {"board_manufacturer", "Board Maker", S, "Board Maker"},
        {"board_serial", "SN-0123456789-ABCDEF", S, "SN-0123456789-ABCDEF"},
        {"board_hw_revision", "(empty)", S, ""},
        {"board_platform_type", "Test Rack", S, "Test Rack"},
        // Monitor registers are not in identifier order: 0x21008 sits at 34, 0x21006 at 39.
        {"monitor_temperature_1_c", "58 C", N, "58"},
        {"monitor_temperature_2_c", "-5 C", N, "-5"},
        {"monitor_voltage_1_mv", "3300 mV", N, "3300"},
        {"monitor_voltage_9_mv", "not available", Null, ""},
        {"monitor_voltage_4_mv", "1200 mV", N, "1200"},
        {"monitor_voltage_6_mv", "2500 mV", N, "2500"},
        {"monitor_voltage_8_mv", "1050 mV", N, "1050"},
        {"monitor_voltage_7_mv", "3000 mV", N, "3000"},
        {"monitor_voltage_12_mv", "950 mV", N, "950"},
        {"monitor_fan_1_rpm", "2400 RPM", N, "2400"},
        {"monitor_fan_2_rpm", "0 RPM", N, "0"},
        {"monitor_voltage_2_mv", "5000 mV", N, "5000"},
        {"monitor_voltage_13_mv", "4464 mV", N, "4464"},
    });
}

// The readings the register map gives for failures, and the values beside them that
// still count.
TEST(StatusFields, ShowsFailedReadingsAsNotAvailable) {
    std::vector<std::uint16_t> image = HealthyImage();
    image[5] = 0xFF25;  // memory status unreadable; processor load still 37 %
    image[10] = 0xFFFF;
    image[100] = 0xFFFF;
    image[102] = 0xFFFF;
    for (std::size_t r : {206, 216, 226, 246, 256, 266, 276, 286}) image[r] = 0xFFFF;
    for (std::size_t r : {236, 296, 306, 316, 326, 336, 346}) PutText(image, r, 10, "");
    for (std::size_t r = 30; r <= 54; ++r) image[r] = r >= 43 && r <= 49 ? 0 : 0xFFFF;
    image[6] = 0xFFFF;  // network bytes have no failure value: 255 is 255
    ExpectShown(image, {
        {"memory_load_percent", "not available", Null, ""},
        {"cpu_load_percent", "37 %", N, "37"},
        {"memory_available_mb", "not available", Null, ""},
        {"memory_total_mb", "not available", Null, ""},
        {"package_temperature_c", "not available", Null, ""},
        {"network_load_1_percent", "255 %", N, "255"},
        {"board_chassis_type", "not available", Null, ""},
        {"board_smbios_version", "not available", Null, ""},
        {"board_monitor_count", "not available", Null, ""},
        {"board_pnp_id", "not available", Null, ""},
        {"board_firmware_version", "not available", Null, ""},
        {"board_name", "(empty)", S, ""},
        {"board_platform_type", "(empty)", S, ""},
        {"monitor_temperature_1_c", "not available", Null, ""},
        {"monitor_voltage_13_mv", "not available", Null, ""},
        {"monitor_fan_2_rpm", "not available", Null, ""},
    });

    // A missing memory status leaves the processor load alone, and vice versa.
    image[5] = 0x4BFF;
    ExpectShown(image, {{"memory_load_percent", "75 %", N, "75"}, {"cpu_load_percent", "255 %", N, "255"}});

    // Counters and texts have no failure value.
    image[1] = 0xFFFF;
    image[8] = image[9] = 0xFFFF;
    ExpectShown(image, {{"heartbeat", "65535", N, "65535"}, {"sample_count", "4294967295", N, "4294967295"}});
}

TEST(StatusFields, TextFieldsEndAtTheirFirstZeroByteOrTheirLastRegister) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> words;  // from register 110 (host name, 16 registers)
        const char* shown;
        const char* json;
    };
    const Case cases[] = {
        {"odd length: a zero low byte", {0x7372, 0x7600, 0x4142}, "srv", "srv"},
        {"even length: a zero register", {0x7372, 0x7631, 0x0000, 0x4142}, "srv1", "srv1"},
        {"first register 0 is empty, whatever follows", {0x0000, 0x4142}, "(empty)", ""},
        {"a zero high byte ends it", {0x4100, 0x4243}, "A", "A"},
        {"a zero high byte first is empty", {0x0041}, "(empty)", ""},
        {"control characters", {0x610A, 0x6209, 0x6300}, "a?b?c", "a\nb\tc"},
        {"8-bit characters keep their byte", {0x74E9, 0xE900}, "t\xE9\xE9", "t\xC3\xA9\xC3\xA9"},
        {"UTF-8 passes through", {0x43C3, 0xA96D}, "C\xC3\xA9m", "C\xC3\xA9m"},
        {"an escape sequence cannot drive the terminal", {0x1B5B, 0x3331, 0x6D21}, "?[31m!", "\x1B[31m!"},
        {"CR and LF cannot start a line", {0x410D, 0x0A42}, "A??B", "A\r\nB"},
        {"C1 control in UTF-8", {0x61C2, 0x9B62, 0xC285}, "a?b?", "a\xC2\x9B" "b\xC2\x85"},
        {"C1 control as one byte", {0x619B, 0x6285}, "a?b?", "a\xC2\x9B" "b\xC2\x85"},
        {"no-break space is no control", {0xC2A0, 0x6100}, "\xC2\xA0" "a", "\xC2\xA0" "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> image = HealthyImage();
        PutText(image, 110, 16, "");
        for (std::size_t i = 0; i < c.words.size(); ++i) image[110 + i] = c.words[i];
        ExpectShown(image, {{"host_name", c.shown, S, c.json}});
    }

    // A text that fills its field has no zero byte and does not run into the next one.
    std::vector<std::uint16_t> image = HealthyImage();
    const std::string full(32, 'h');
    PutText(image, 110, 16, full);
    PutText(image, 126, 16, "next");
    ExpectShown(image, {{"host_name", full.c_str(), S, full.c_str()}, {"domain_name", "next", S, "next"}});
    PutText(image, 236, 10, "Exactly Twenty Chars");
    image[246] = 0x4142;  // the value slot after a full 20-character board text
    ExpectShown(image, {{"board_name", "Exactly Twenty Chars", S, "Exactly Twenty Chars"},
                        {"board_pnp_id", "16706", N, "16706"}});
}

TEST(StatusFields, ImpossibleDatesShowAsInvalid) {
    struct Case {
        const char* name;
        std::uint16_t yearMonth, dayHour, minuteSecond;
        const char* shown;  // null: invalid, shown with its registers
    };
    const Case cases[] = {
        {"an ordinary moment", 0x0903, 0x070E, 0x0509, "2009-03-07 14:05:09"},
        {"the last second of a year", 0x180C, 0x1F17, 0x3B3B, "2024-12-31 23:59:59"},
        {"29 February of a leap year", 0x1802, 0x1D00, 0x0000, "2024-02-29 00:00:00"},
        {"29 February 2000", 0x0002, 0x1D00, 0x0000, "2000-02-29 00:00:00"},
        {"29 February of a leap year not a multiple of 8", 0x0C02, 0x1D00, 0x0000, "2012-02-29 00:00:00"},
        {"every field out of range", 0xFF0D, 0x2019, 0x3C3C, nullptr},
        {"29 February of another year", 0x1702, 0x1D00, 0x0000, nullptr},
        {"29 February of an even year between leap years", 0x1602, 0x1D00, 0x0000, nullptr},
        {"31 April", 0x1804, 0x1F00, 0x0000, nullptr},
        {"month 0", 0x1800, 0x0100, 0x0000, nullptr},
        {"day 0", 0x1801, 0x0000, 0x0000, nullptr},
        {"hour 24", 0x1801, 0x0118, 0x0000, nullptr},
        {"second 60", 0x1801, 0x0100, 0x003C, nullptr},
        {"year byte 100", 0x6401, 0x0100, 0x0000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> image = HealthyImage();
        image[2] = c.yearMonth;
        image[3] = c.dayHour;
        image[4] = c.minuteSecond;
        if (c.shown != nullptr) {
            ExpectShown(image, {{"date_time", c.shown, S, c.shown}});
            continue;
        }
        char registers[48];
        std::snprintf(registers, sizeof(registers), "invalid (0x%04X 0x%04X 0x%04X)", c.yearMonth,
                      c.dayHour, c.minuteSecond);
        ExpectShown(image, {{"date_time", registers, Null, ""}});
    }
}

TEST(StatusFields, JsonStringsEscapeWhatJsonForbids) {
    struct Case {
        std::string text;
        std::string quoted;  // exactly what is written
        std::string read;    // what a JSON reader gets back
    };
    const Case cases[] = {
        {"plain", "\"plain\"", "plain"},
        {"say \"hi\"", "\"say \\\"hi\\\"\"", "say \"hi\""},
        {"C:\\Temp\\", "\"C:\\\\Temp\\\\\"", "C:\\Temp\\"},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\"", "a\nb\rc\td"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\"", std::string("\x01\x1f\x7f", 3)},
        {"/<>'", "\"/<>'\"", "/<>'"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // Bytes that are no UTF-8 are read as Latin-1.
        {"caf\xE9", "\"caf\\u00e9\"", "caf\xC3\xA9"},
        {"\xC3", "\"\\u00c3\"", "\xC3\x83"},                                  // cut sequence
        {"\xC0\x80", "\"\\u00c0\\u0080\"", "\xC3\x80\xC2\x80"},                // overlong zero
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\"", "\xC3\xAD\xC2\xA0\xC2\x80"},  // surrogate
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"",
         "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
        {"\xE2\x82x", "\"\\u00e2\\u0082x\"", "\xC3\xA2\xC2\x82x"},  // a sequence broken off
        // C1 controls are escaped as well, whether in UTF-8 or as one byte.
        {"\xC2\x85" "a\x9B", "\"\\u0085a\\u009b\"", "\xC2\x85" "a\xC2\x9B"},
        {"\xC2\x9F\xC2\xA0", "\"\\u009f\xC2\xA0\"", "\xC2\x9F\xC2\xA0"},
    };
    for (const Case& c : cases) {
        std::string quoted = JsonQuoted(c.text);
        EXPECT_EQ(quoted, c.quoted);
        JsonMembers members;
        std::string object = "{\"k\": " + quoted + "}";
        JsonReader reader(object);
        ASSERT_TRUE(reader.ReadObject(&members)) << reader.error() << " in " << object;
        EXPECT_EQ(members.at(0).second.text, c.read) << quoted;
    }

    // A text field with a quote, a backslash and a control character.
    std::vector<std::uint16_t> image = HealthyImage();
    PutText(image, 174, 16, "Hall \"A\\B\"\x01");
    std::string json = FormatStatusJson(DecodeStatus(image));
    EXPECT_NE(json.find("\"description\": \"Hall \\\"A\\\\B\\\"\\u0001\","), std::string::npos) << json;
    ExpectShown(image, {{"description", "Hall \"A\\B\"?", S, "Hall \"A\\B\"\x01"}});
}

TEST(StatusFields, RequestsAndReplyChecks) {
    // Reads cover every published register, none asking for more than 125.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> plan = ReadPlan();
    std::size_t next = 0;
    for (auto [first, count] : plan) {
        EXPECT_EQ(std::size_t{first}, next);
        EXPECT_GE(count, 1);
        EXPECT_LE(count, kMaxReadRegisters);
        next = first + std::size_t{count};
    }
    EXPECT_EQ(next, 356u) << "registers 0-355";

    EXPECT_EQ(ReadRequest(0x0102, 250, 106), std::string("\x01\x02\0\0\0\x06\x01\x03\x00\xFA\x00\x6A", 12));
    EXPECT_EQ(IdentifyRequest(7), std::string("\0\x07\0\0\0\x02\x01\x7F", 8));
    EXPECT_EQ(FrameSize(std::string("\0\1\0\0\0\xAA\1", 7)), 176u);
    EXPECT_EQ(FrameSize(std::string("\0\1\0\0\0\x01\1", 7)), 0u) << "length 1";
    EXPECT_EQ(FrameSize(std::string("\0\1\0\0\x01\x00\1", 7)), 0u) << "length 256";
    EXPECT_EQ(FrameSize(std::string("\0\1\0\0\0\x06", 6)), 0u) << "short header";

    const std::string good("\0\x05\0\0\0\x07\x01\x03\x04\x12\x34\xFF\xFF", 13);
    ReplyCheck check = CheckReadReply(good, 5, 2);
    EXPECT_EQ(check.status, ReplyStatus::Ok) << check.problem;
    EXPECT_EQ(check.words, (std::vector<std::uint16_t>{0x1234, 0xFFFF}));

    struct Case {
        const char* name;
        std::string reply;
        ReplyStatus status;
        int exceptionCode;
    };
    const Case readCases[] = {
        {"exception", std::string("\0\x05\0\0\0\x03\x01\x83\x02", 9), ReplyStatus::Exception, 2},
        {"another transaction", std::string("\0\x06\0\0\0\x07\x01\x03\x04\x12\x34\xFF\xFF", 13),
         ReplyStatus::Malformed, 0},
        {"another protocol", std::string("\0\x05\0\x01\0\x07\x01\x03\x04\x12\x34\xFF\xFF", 13),
         ReplyStatus::Malformed, 0},
        {"another function", std::string("\0\x05\0\0\0\x07\x01\x04\x04\x12\x34\xFF\xFF", 13),
         ReplyStatus::Malformed, 0},
        {"one register short", std::string("\0\x05\0\0\0\x05\x01\x03\x02\x12\x34", 11),
         ReplyStatus::Malformed, 0},
        {"byte count wrong", std::string("\0\x05\0\0\0\x07\x01\x03\x03\x12\x34\xFF\xFF", 13),
         ReplyStatus::Malformed, 0},
        {"length field disagrees", std::string("\0\x05\0\0\0\x09\x01\x03\x04\x12\x34\xFF\xFF", 13),
         ReplyStatus::Malformed, 0},
        {"empty", std::string(), ReplyStatus::Malformed, 0},
    };
    for (const Case& c : readCases) {
        ReplyCheck r = CheckReadReply(c.reply, 5, 2);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.exceptionCode, c.exceptionCode) << c.name;
        EXPECT_TRUE(r.words.empty()) << c.name;
        if (c.status == ReplyStatus::Malformed) {
            EXPECT_FALSE(r.problem.empty()) << c.name;
        }
    }

    std::string identify = std::string("\0\x09\0\0\0\xAA\x01\x7F", 8) + std::string(168, 'x');
    EXPECT_EQ(CheckIdentifyReply(identify, 9).status, ReplyStatus::Ok);
    EXPECT_EQ(CheckIdentifyReply(identify, 8).status, ReplyStatus::Malformed);
    const std::string shortIdentify("\0\x09\0\0\0\x04\x01\x7F\0\0", 10);
    EXPECT_EQ(CheckIdentifyReply(shortIdentify, 9).status, ReplyStatus::Malformed);
    ReplyCheck refused = CheckIdentifyReply(std::string("\0\x09\0\0\0\x03\x01\xFF\x01", 9), 9);
    EXPECT_EQ(refused.status, ReplyStatus::Exception);
    EXPECT_EQ(refused.exceptionCode, 1);
}

// The input block as the tool shows it: the block's fields, then each published volume's,
// numbered from 1; the reads cover the block; a read of input registers is function 4.
TEST(StatusFields, InputBlockOfTheExtendedFigures) {
    std::vector<std::uint16_t> block(reg::kInputBlockEnd, 0);
    block[0] = 1;
    block[1] = 0x5180, block[2] = 0x0001;  // 86400 s
    block[3] = 2;
    const std::uint16_t ages[] = {0, 1, 0, 0xFFFF, 0xFFFE, 4};
    std::copy(std::begin(ages), std::end(ages), block.begin() + 4);
    auto slot = [&](std::uint32_t k, std::uint32_t total, std::uint32_t free, std::uint16_t share, bool ro,
                    const std::string& point) {
        const std::uint32_t at = reg::VolumeSlot(k);
        block[at] = total & 0xFFFF, block[at + 1] = static_cast<std::uint16_t>(total >> 16);
        block[at + 2] = free & 0xFFFF, block[at + 3] = static_cast<std::uint16_t>(free >> 16);
        block[at + 4] = share;
        block[at + 5] = ro ? 1 : 0;
        for (std::size_t i = 0; i < point.size(); ++i) {
            std::uint16_t& word = block[at + 6 + i / 2];
            word = static_cast<std::uint16_t>(i % 2 == 0 ? point[i] << 8 : word | point[i]);
        }
    };
    slot(0, 256000, 71680, 280, false, "/");
    slot(1, 100, 0, 0, true, "/var/log");
    slot(2, 7, 7, 1000, false, "/not/published");  // past the count

    const std::vector<FieldValue> values = DecodeInputBlock(block);
    const std::string text = FormatStatusText(values);
    for (const char* line : {"input layout version        : 1\n", "uptime                      : 86400 s\n",
                             "volumes published           : 2\n", "age of network meters       : 1 s\n",
                             "age of package temperature  : not available\n",
                             "age of board monitor values : 65534 s\n", "volume 1 total              : 256000 MB\n",
                             "volume 1 free share         : 28.0 %\n", "volume 2 read-only          : 1\n",
                             "volume 2 free share         : 0.0 %\n", "volume 2 mount point        : /var/log\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in:\n" << text;
    }
    EXPECT_EQ(text.find("volume 3"), std::string::npos) << text;
    const std::string json = FormatStatusJson(values);
    for (const char* member : {"\"uptime_s\": 86400", "\"age_package_temperature_s\": null",
                               "\"volume_1_free_percent\": 28.0", "\"volume_2_mount_point\": \"/var/log\"",
                               "\"volume_1_free_mb\": 71680"}) {
        EXPECT_NE(json.find(member), std::string::npos) << member << " in:\n" << json;
    }
    block[3] = 60000;  // more volumes than slots: the slots there are
    EXPECT_EQ(DecodeInputBlock(block).size(), InputFields(reg::kVolumeSlots).size());

    std::size_t next = 0;
    for (auto [first, count] : InputReadPlan()) {
        EXPECT_EQ(std::size_t{first}, next);
        EXPECT_LE(count, kMaxReadRegisters);
        next = first + std::size_t{count};
    }
    EXPECT_EQ(next, std::size_t{reg::kInputBlockEnd});
    EXPECT_EQ(ReadRequest(3, 0, 1, kReadInputFunction), std::string("\0\x03\0\0\0\x06\x01\x04\0\0\0\x01", 12));
    EXPECT_EQ(CheckReadReply(std::string("\0\x03\0\0\0\x05\x01\x04\x02\x00\x01", 11), 3, 1, kReadInputFunction).words,
              std::vector<std::uint16_t>{1});
    EXPECT_EQ(CheckReadReply(std::string("\0\x03\0\0\0\x05\x01\x03\x02\x00\x01", 11), 3, 1, kReadInputFunction).status,
              ReplyStatus::Malformed)
        << "a holding-register reply to an input read";
}
