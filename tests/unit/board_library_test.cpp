// The stand-in board library: its buffer rules, its answers, the SMBIOS table parser and
// the scripted build's script reader.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board_answers.h"
#include "board_script.h"
#include "smbios_table.h"
#include "tesk4/tesk4.h"

using namespace tesk4;

TEST(BoardLibraryText, CopyFollowsTheCapacityRules) {
    struct Case {
        std::string text;
        std::uint32_t capacity;
        std::uint32_t status;
        std::uint32_t lengthAfter;
        bool written;
    };
    const Case cases[] = {
        {"abc", 128, TESK4_OK, 3, true},
        {"abc", 4, TESK4_OK, 3, true},  // the zero just fits
        {"abc", 3, TESK4_BUFFER_TOO_SMALL, 4, false},
        {"abc", 0, TESK4_BUFFER_TOO_SMALL, 4, false},
        {std::string(127, 'x'), 128, TESK4_OK, 127, true},
        {"", 128, TESK4_NOT_AVAILABLE, 128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8) + " capacity " + std::to_string(c.capacity));
        std::vector<char> buffer(c.capacity + 1, '#');  // one guard byte past the capacity
        std::uint32_t length = c.capacity;
        EXPECT_EQ(CopyText(c.text, buffer.data(), &length), c.status);
        EXPECT_EQ(length, c.lengthAfter);
        EXPECT_EQ(buffer[c.capacity], '#') << "wrote past the capacity";
        if (c.written) {
            EXPECT_STREQ(buffer.data(), c.text.c_str());
        } else if (c.capacity > 0) {
            EXPECT_EQ(buffer[0], '#') << "buffer touched on failure";
        }
    }
    std::uint32_t length = 128;
    char buffer[128];
    EXPECT_EQ(CopyText("abc", nullptr, &length), TESK4_BAD_ARGUMENT);
    EXPECT_EQ(CopyText("abc", buffer, nullptr), TESK4_BAD_ARGUMENT);
}

TEST(BoardLibraryAnswers, IdentifiersAnswerFromTheHostOrSayWhyNot) {
    HostBoard board;
    board.identity.smbiosVersion = 0x0304;
    board.identity.firmwareRelease = 0x0511;
    board.identity.texts[kSerialText] = "S123";
    board.monitors = {{0x21000, "unused", 1}, {0x22000, "unused", 1}};
    struct Case {
        std::uint32_t id;
        std::uint32_t status;
        std::uint32_t value;
    };
    const Case cases[] = {
        {0, TESK4_OK, 0x0304},          {1, TESK4_NOT_AVAILABLE, 0},  // no chassis entry
        {2, TESK4_OK, 2},               {3, TESK4_NOT_AVAILABLE, 0},
        {4, TESK4_NOT_AVAILABLE, 0},    {0x10000, TESK4_NOT_AVAILABLE, 0},
        {0x10001, TESK4_OK, 0x0100},    {0x10002, TESK4_OK, 0x0511},
        {0x20000, TESK4_NOT_AVAILABLE, 0},  // a monitor identifier without a sensor
        {5, TESK4_UNKNOWN_ID, 0},       {0x2100D, TESK4_UNKNOWN_ID, 0},
        {0x22002, TESK4_UNKNOWN_ID, 0}, {0xFFFFFFFF, TESK4_UNKNOWN_ID, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t value = 0xABCD;
        EXPECT_EQ(AnswerValue(board, c.id, &value), c.status) << std::hex << c.id;
        EXPECT_EQ(value, c.status == TESK4_OK ? c.value : 0xABCD) << std::hex << c.id;
    }
    EXPECT_EQ(AnswerValue(board, 0, nullptr), TESK4_BAD_ARGUMENT);

    char buffer[128] = {};
    std::uint32_t length = sizeof(buffer);
    EXPECT_EQ(AnswerText(board, kSerialText, buffer, &length), TESK4_OK);
    EXPECT_STREQ(buffer, "S123");
    length = sizeof(buffer);
    EXPECT_EQ(AnswerText(board, kNameText, buffer, &length), TESK4_NOT_AVAILABLE);
    EXPECT_EQ(AnswerText(board, kTextCount, buffer, &length), TESK4_UNKNOWN_ID);
}

// The library this program is linked with, called the way the service calls it.
TEST(BoardLibraryExports, LinkedLibraryKeepsItsBufferContract) {
    ASSERT_EQ(TeskLibInitialize(), 0u);
    std::uint32_t value = 0;
    EXPECT_EQ(TeskBoardGetValue(0x10001, &value), 0u);
    EXPECT_EQ(value, kLibraryVersion);
    EXPECT_NE(TeskBoardGetValue(0x12345678, &value), 0u);
    EXPECT_NE(TeskBoardGetValue(0x10001, nullptr), 0u);
    for (std::uint32_t id = 0; id <= kTextCount; ++id) {
        char buffer[129];
        std::memset(buffer, 0, 128);
        buffer[128] = '#';
        std::uint32_t length = 128;
        std::uint32_t status = TeskBoardGetStringA(id, buffer, &length);
        EXPECT_EQ(buffer[128], '#') << id;
        if (id == kTextCount) {
            EXPECT_NE(status, 0u);
        }
        if (status == 0) {
            EXPECT_EQ(std::strlen(buffer), length) << id;
            EXPECT_LE(length, 127u) << id;
        }
    }
}

TEST(BoardLibraryText, TableTextsAreCleanedAndCut) {
    struct Case {
        std::string raw, expected;
    };
    const Case cases[] = {
        {"ASUSTeK\n", "ASUSTeK"},
        {"Default string   \r\n", "Default string"},
        {std::string("AB\0CD", 5), "AB"},
        {"A\tB\x01" "C", "A?B?C"},
        {std::string(200, 'x'), std::string(127, 'x')},
        {"  \n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CleanText(c.raw), c.expected);
}

namespace {

// Builds an SMBIOS structure: type, formatted bytes after the 4-byte header, strings.
std::vector<std::uint8_t> Structure(std::uint8_t type, std::vector<std::uint8_t> formatted,
                                    std::vector<std::string> strings) {
    std::vector<std::uint8_t> s = {type, static_cast<std::uint8_t>(4 + formatted.size()), 0x00,
                                   0x10};
    s.insert(s.end(), formatted.begin(), formatted.end());
    for (const std::string& text : strings) {
        s.insert(s.end(), text.begin(), text.end());
        s.push_back(0);
    }
    if (strings.empty()) s.push_back(0);
    s.push_back(0);
    return s;
}

std::vector<std::uint8_t> Blob(const std::vector<std::vector<std::uint8_t>>& structures,
                               std::uint32_t statedExtra = 0) {
    std::vector<std::uint8_t> table;
    for (const auto& s : structures) table.insert(table.end(), s.begin(), s.end());
    std::uint32_t length = static_cast<std::uint32_t>(table.size()) + statedExtra;
    std::vector<std::uint8_t> blob = {0, 3, 4, 0, static_cast<std::uint8_t>(length),
                                      static_cast<std::uint8_t>(length >> 8), 0, 0};
    blob.insert(blob.end(), table.begin(), table.end());
    return blob;
}

// Type 0: vendor 1, version 2, then bytes up to the release at 0x14, 0x15.
std::vector<std::uint8_t> Bios(std::uint8_t major, std::uint8_t minor) {
    std::vector<std::uint8_t> f(0x18 - 4, 0);
    f[0] = 1;  // vendor
    f[1] = 2;  // version
    f[0x14 - 4] = major;
    f[0x15 - 4] = minor;
    return Structure(0, f, {"Firmware Co", "F.21 "});
}

const auto kSystem = Structure(1, {1, 2, 3, 4}, {"Maker", "Server X9", "v2", "SYS-SN"});
const auto kBoard = Structure(2, {1, 2, 3, 4}, {"Board Maker", "X9-Board", "1.01", "BSN-77"});
const auto kChassis = Structure(3, {1, 0x83}, {"Maker"});  // type 3 with the lock bit set
const auto kEnd = Structure(127, {}, {});

}  // namespace

TEST(SmbiosTable, ReadsBoardSystemFirmwareAndChassisEntries) {
    std::vector<std::uint8_t> blob =
        Blob({Bios(5, 17), kSystem, kBoard, kChassis,
              Structure(2, {1, 2, 3, 4}, {"Second", "Board", "x", "y"}), kEnd});
    BoardIdentity id;
    ASSERT_TRUE(ParseRawSmbios(blob.data(), blob.size(), id));
    EXPECT_EQ(id.smbiosVersion, 0x0304u);
    EXPECT_EQ(id.firmwareRelease, 0x0511u);
    EXPECT_EQ(id.chassisType, 3u);
    const std::string expected[kTextCount] = {"Board Maker", "X9-Board", "1.01", "BSN-77",
                                              "F.21",        "v2",       "Server X9"};
    for (std::uint32_t t = 0; t < kTextCount; ++t) EXPECT_EQ(id.texts[t], expected[t]) << t;
}

TEST(SmbiosTable, DamagedTablesKeepWhatWasReadAndNeverReadPastTheBlob) {
    std::vector<std::uint8_t> board = kBoard;
    std::vector<std::uint8_t> shortLength = kBoard;
    shortLength[1] = 3;  // a structure shorter than its own header
    std::vector<std::uint8_t> badIndex = Structure(2, {1, 9, 0, 4}, {"Board Maker", "N", "R", "S"});
    std::vector<std::uint8_t> unterminated = kBoard;
    unterminated.resize(unterminated.size() - 2);  // string set without its double zero
    std::vector<std::uint8_t> tinyBios = Structure(0, {1, 2}, {"V", "F"});  // no release bytes

    struct Case {
        const char* name;
        std::vector<std::uint8_t> blob;
        std::string manufacturer;
        std::string name_text;
        bool firmwareRelease;
    };
    const Case cases[] = {
        {"stated length past the blob", Blob({Bios(5, 17), board}, 500), "Board Maker", "X9-Board",
         true},
        {"structure shorter than its header", Blob({Bios(5, 17), shortLength, kSystem}), "", "",
         true},
        {"string index past the set", Blob({badIndex}), "Board Maker", "", false},
        {"unterminated string set", Blob({Bios(5, 17), unterminated}), "", "", true},
        {"release 0xFF 0xFF means none", Blob({Bios(0xFF, 0xFF), board}), "Board Maker", "X9-Board",
         false},
        {"structure without release bytes", Blob({tinyBios, board}), "Board Maker", "X9-Board",
         false},
        {"header only", Blob({}), "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy, so a read past the end is caught by the sanitizer.
        std::vector<std::uint8_t> exact(c.blob);
        exact.shrink_to_fit();
        BoardIdentity id;
        ASSERT_TRUE(ParseRawSmbios(exact.data(), exact.size(), id));
        EXPECT_EQ(id.texts[kManufacturerText], c.manufacturer);
        EXPECT_EQ(id.texts[kNameText], c.name_text);
        EXPECT_EQ(id.firmwareRelease.has_value(), c.firmwareRelease);
    }
    std::vector<std::uint8_t> tiny = {0, 3, 4, 0, 8, 0, 0};  // shorter than the header
    BoardIdentity id;
    EXPECT_FALSE(ParseRawSmbios(tiny.data(), tiny.size(), id));
    EXPECT_FALSE(ParseRawSmbios(nullptr, 0, id));
}

TEST(BoardScript, LinesBecomeAnswers) {
    std::optional<BoardScript> script = ParseBoardScript(
        "# comment\n"
        "\n"
        "init 0\r\n"
        "value 3 0x12345\n"
        "value 0x20001 -5\n"
        "value 0x10002 fail 7\n"
        "text 3   two  words \n"
        "text 5 fail 9\n"
        "text 6 " + std::string(140, 'L') + "\n");
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->initStatus, 0u);

    std::uint32_t value = 0;
    EXPECT_EQ(ScriptedValue(*script, 3, &value), 0u);
    EXPECT_EQ(value, 0x12345u);
    EXPECT_EQ(ScriptedValue(*script, 0x20001, &value), 0u);
    EXPECT_EQ(value, 0xFFFFFFFBu);
    EXPECT_EQ(ScriptedValue(*script, 0x10002, &value), 7u);
    EXPECT_EQ(ScriptedValue(*script, 4, &value), static_cast<std::uint32_t>(TESK4_NOT_AVAILABLE));

    char buffer[128] = {};
    std::uint32_t length = sizeof(buffer);
    EXPECT_EQ(ScriptedText(*script, 3, buffer, &length), 0u);
    EXPECT_STREQ(buffer, "two  words ");
    length = sizeof(buffer);
    EXPECT_EQ(ScriptedText(*script, 5, buffer, &length), 9u);
    length = sizeof(buffer);
    EXPECT_EQ(ScriptedText(*script, 6, buffer, &length), 0u);
    EXPECT_EQ(length, 127u) << "texts are cut to what the buffer contract allows";
}

TEST(BoardScript, BadLinesAreRefusedWithTheirNumber) {
    const char* bad[] = {
        "init",          "init x",          "init 5 6",      "value 3",
        "value 3 12abc", "value 3 1 2",     "value 3 fail",  "value 3 fail 0",
        "value 3 0x1FFFFFFFF", "text 3",    "text x hello",  "number 3 4",
    };
    for (const char* line : bad) {
        std::string error;
        EXPECT_FALSE(ParseBoardScript(std::string("init 0\n") + line + "\n", &error)) << line;
        EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << line << " -> " << error;
    }
}

TEST(BoardScript, DefaultScriptHoldsTheAwkwardBoard) {
    std::optional<BoardScript> script = ParseBoardScript(kDefaultBoardScript);
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(script->initStatus, 0u);
    std::uint32_t value = 0;
    EXPECT_EQ(ScriptedValue(*script, 3, &value), 0u);
    EXPECT_GT(value, 65535u);
    EXPECT_NE(ScriptedValue(*script, 0x10002, &value), 0u);
    auto text = [&](std::uint32_t id) {
        char buffer[128] = {};
        std::uint32_t length = sizeof(buffer);
        return ScriptedText(*script, id, buffer, &length) == 0 ? std::string(buffer) : "<failed>";
    };
    EXPECT_EQ(text(3).size(), 25u);
    EXPECT_EQ(text(1).size(), 20u);
    EXPECT_GT(text(0).size(), 20u);
    EXPECT_EQ(text(5), "<failed>");
}
