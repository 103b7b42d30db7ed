// The board library's Windows reader of the raw SMBIOS table, through readers that
// stand in for GetSystemFirmwareTable: a system without the call, failed calls, a table
// that changes between the size query and the read.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board_answers.h"
#include "tesk4/tesk4.h"
#include "win32/firmware_table.h"

using namespace tesk4;

namespace {

// Raw table: the 8-byte header (SMBIOS 2.7) and a board entry (type 2) with maker, name,
// version and serial, then the end entry.
std::vector<std::uint8_t> RawTable() {
    std::vector<std::uint8_t> raw = {0, 2, 7, 0, 0, 0, 0, 0,  // length filled in below
                                     2, 8, 0x00, 0x10, 1, 2, 3, 4};
    const char strings[] = "Board Maker\0X9-Board\0" "1.01\0BSN-77\0";  // and the final zero
    for (char c : strings) raw.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : {127, 4, 0xFF, 0xFF, 0, 0}) raw.push_back(b);
    raw[4] = static_cast<std::uint8_t>(raw.size() - 8);
    return raw;
}

// What the stand-in reader answers: the size query, then the read.
struct ReaderScript {
    UINT sizeAnswer;      // answer to the size query
    UINT readAnswer;      // answer to the read, which copies as much of the table as fits
    int calls = 0;
    DWORD provider = 0;
    DWORD bufferSize = 0;  // of the read
};
ReaderScript* script = nullptr;

UINT WINAPI ScriptedReader(DWORD provider, DWORD, PVOID buffer, DWORD bufferSize) {
    ++script->calls;
    script->provider = provider;
    if (buffer == nullptr) return script->sizeAnswer;
    script->bufferSize = bufferSize;
    // Copies what fits, as a table that changed under the caller might leave behind.
    std::vector<std::uint8_t> raw = RawTable();
    std::size_t copied = std::min<std::size_t>({raw.size(), bufferSize, script->readAnswer});
    std::memcpy(buffer, raw.data(), copied);
    return script->readAnswer;
}

std::uint32_t TextStatus(const BoardIdentity& identity, std::uint32_t id, std::string* text) {
    HostBoard board{identity, {}};
    char buffer[128] = {};
    std::uint32_t length = sizeof buffer;
    std::uint32_t status = AnswerText(board, id, buffer, &length);
    *text = status == TESK4_OK ? buffer : "";
    return status;
}

}  // namespace

TEST(FirmwareTableReader, TableIsReadOnlyWhenBothCallsAgree) {
    const UINT full = static_cast<UINT>(RawTable().size());
    struct Case {
        const char* name;
        UINT sizeAnswer, readAnswer;
        int calls;  // a failed size query asks nothing more
        bool readable;
    };
    const Case cases[] = {
        {"both calls agree", full, full, 2, true},
        {"the read hands out less than announced", full + 16, full, 2, true},
        {"no table", 0, full, 1, false},
        {"the read fails", full, 0, 2, false},
        {"the table grew between the calls", full - 1, full, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReaderScript reader{c.sizeAnswer, c.readAnswer};
        script = &reader;
        BoardIdentity identity = ReadRawSmbiosIdentity(ScriptedReader);
        script = nullptr;
        EXPECT_EQ(reader.calls, c.calls);
        EXPECT_EQ(reader.provider, 0x52534D42u) << "the raw SMBIOS provider, 'RSMB'";
        if (c.calls == 2) {
            EXPECT_EQ(reader.bufferSize, c.sizeAnswer);
        }
        std::string text;
        EXPECT_EQ(TextStatus(identity, kNameText, &text),
                  c.readable ? TESK4_OK : TESK4_NOT_AVAILABLE);
        EXPECT_EQ(text, c.readable ? "X9-Board" : "");
        EXPECT_EQ(identity.smbiosVersion.has_value(), c.readable);
    }
}

// A system without GetSystemFirmwareTable (Windows XP): the library still answers, and
// every identity entry is "not available" rather than a failure to load.
TEST(FirmwareTableReader, SystemWithoutTheCallHasNoBoardIdentity) {
    BoardIdentity identity = ReadRawSmbiosIdentity(nullptr);
    HostBoard board{identity, {}};
    std::uint32_t value = 0;
    EXPECT_EQ(AnswerValue(board, kSpecVersionValue, &value), TESK4_NOT_AVAILABLE);
    EXPECT_EQ(AnswerValue(board, kFirmwareVersionValue, &value), TESK4_NOT_AVAILABLE);
    EXPECT_EQ(AnswerValue(board, kLibVersionValue, &value), TESK4_OK);
    for (std::uint32_t id = 0; id < kTextCount; ++id) {
        std::string text;
        EXPECT_EQ(TextStatus(identity, id, &text), TESK4_NOT_AVAILABLE) << id;
    }
}

// The lookup finds the system's own call where there is one (Wine has it).
TEST(FirmwareTableReader, LookupFindsKernel32sCall) {
    EXPECT_NE(SystemFirmwareTableReader(), nullptr);
}
