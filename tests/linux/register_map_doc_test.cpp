// The register map page against the register rows, and the writing of its generated
// parts from tables of rows made here.
#include "register_map_doc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using reg::Form;
using reg::Refresh;
using reg::Row;
using reg::Type;

std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first line where two texts differ, with its number, for a readable failure.
std::string FirstDifference(const std::string& committed, const std::string& written) {
    std::istringstream a(committed), b(written);
    std::string lineA, lineB;
    for (int number = 1;; ++number) {
        const bool moreA = static_cast<bool>(std::getline(a, lineA));
        const bool moreB = static_cast<bool>(std::getline(b, lineB));
        if (!moreA && !moreB) return "(same lines)";
        if (!moreA || !moreB || lineA != lineB) {
            return "line " + std::to_string(number) +
                   "\n  committed: " + (moreA ? lineA : "(end)") +
                   "\n  from the rows: " + (moreB ? lineB : "(end)");
        }
    }
}

// A small map: rows with gaps between them, two refresh kinds, two board slots and
// monitor values out of identifier order.
// clang-format off
const Row kSmallMap[] = {
    {"marker", 0, 1, Type::Word, "", "Marker", "1 after a fill", "—", Refresh::Fill, 0,
     {{"marker", "marker", Form::Plain, false, 1}}},
    {"name", 3, 2, Type::Text, "", "Name", "text field, 4 characters", "field 0", Refresh::Fill, 0,
     {{"name", "name", Form::Text, false, 2}}},
    {"load", 5, 1, Type::Word, "%", "Load", "plain value", "0xFFFF", Refresh::Snapshot, 0,
     {{"load", "load", Form::Plain, true, 3}}},
    {"monitor", 40, 1, Type::MonitorValue, "mV", "voltage 2", "", "0xFFFF", Refresh::Snapshot, 0x21001,
     {{"v2", "v2", Form::Plain, true, 4}}},
    {"monitor", 41, 1, Type::MonitorValue, "mV", "voltage 1", "", "0xFFFF", Refresh::Snapshot, 0x21000,
     {{"v1", "v1", Form::Plain, true, 5}}},
    {"monitor", 45, 1, Type::MonitorValue, "C", "temperature 1", "", "0xFFFF", Refresh::Snapshot, 0x20000,
     {{"t1", "t1", Form::Signed, true, 6}}},
    {"board_value", reg::BoardSlot(0), 1, Type::BoardValue, "", "VALUE_NAME", "plain value", "0xFFFF",
     Refresh::Fill, 0x10001, {{"bv", "bv", Form::Version, true, 7}}},
    {"board_text", reg::BoardSlot(1), reg::kBoardSlotRegisters, Type::BoardText, "", "", "", "",
     Refresh::Fill, 2, {{"bt", "bt", Form::Text, false, 8}}},
};
// clang-format on

std::string Part(const char* name) {
    std::string text;
    EXPECT_TRUE(RenderRegisterMapPart(name, kSmallMap, &text)) << name;
    return text;
}

}  // namespace

TEST(RegisterMapPage, IsWhatTheRegisterRowsGive) {
    const std::string committed = ReadWhole(TESKMOD_REGISTER_MAP);
    ASSERT_FALSE(committed.empty()) << "cannot read " << TESKMOD_REGISTER_MAP;
    std::string written, error;
    ASSERT_TRUE(RegenerateRegisterMap(committed, reg::kRows, &written, &error)) << error;
    EXPECT_TRUE(written == committed)
        << "docs/register-map.md differs from the register rows (src/sysinfo/register_schema.h) at "
        << FirstDifference(committed, written)
        << "\nWrite it anew with: build/native/register_map_doc docs/register-map.md";
}

TEST(RegisterMapPage, PartsFollowTheRows) {
    EXPECT_EQ(
        Part("holding-registers"),
        "\n| Register | Width | Content | Encoding and unit | When the reading fails "
        "| Refreshed |\n"
        "|---|---|---|---|---|---|\n"
        "| 0 | 1 | Marker | 1 after a fill | — | fill |\n"
        "| 3–4 | 2 | Name | text field, 4 characters | field 0 | fill |\n"
        "| 5 | 1 | Load | plain value | 0xFFFF | snapshot |\n"
        "| 40–41, 45 | 3 × 1 | Board monitor values | plain value each, low 16 bits of the board "
        "library's value, unscaled; see [Board monitor values](#board-monitor-values) | 0xFFFF | "
        "snapshot |\n"
        "| 206–355 | 150 | Board identification | fifteen 10-register slots, see below "
        "| see below | fill |\n");
    EXPECT_EQ(
        Part("unwritten"),
        "\nRegisters 1–2, 6–39, 42–44, 46–205, the nine trailing registers of each board value "
        "slot and every register from 356 up are never written by TESKMod.\n");
    const std::string board = Part("board-identification");
    EXPECT_NE(
        board.find(
            "| 206 | 0 | board value 0x10001 (`VALUE_NAME`) | plain value | 0xFFFF |\n"
            "| 216–225 | 1 | board text 2 | text field, 20 characters | register 216 = 0 |\n"),
        std::string::npos)
        << board;
    EXPECT_EQ(Part("monitor-registers"),
              "\n| Register | Identifier | | Register | Identifier |\n|---|---|---|---|---|\n"
              "| 40 | 0x21001 | | 45 | 0x20000 |\n"
              "| 41 | 0x21000 | |  |  |\n");
    // Lists merge neighbouring rows; the board area stays a range of its own.
    EXPECT_EQ(Part("refreshed fill"), "0, 3–4 and 206–355");
    EXPECT_EQ(Part("refreshed snapshot"), "5, 40–41 and 45");
    EXPECT_EQ(Part("registers name"), "3–4");
    EXPECT_EQ(Part("registers load"), "5");

    std::string text;
    EXPECT_FALSE(RenderRegisterMapPart("refreshed sampler", kSmallMap, &text)) << "no row";
    EXPECT_FALSE(RenderRegisterMapPart("registers nothing", kSmallMap, &text));
    EXPECT_FALSE(RenderRegisterMapPart("tables", kSmallMap, &text));
}

TEST(RegisterMapPage, RegeneratingKeepsTheProseAndRewritesOnlyTheParts) {
    const std::string document =
        "# Map\n\nThe load (register <!-- generated: registers load -->99<!-- end generated -->) "
        "moves.\n\n<!-- generated: unwritten -->\nstale text\n<!-- end generated -->\n\nEnd — é\n";
    std::string written, error;
    ASSERT_TRUE(RegenerateRegisterMap(document, kSmallMap, &written, &error)) << error;
    EXPECT_EQ(
        written,
        "# Map\n\nThe load (register <!-- generated: registers load -->5<!-- end generated -->) "
        "moves.\n\n<!-- generated: unwritten -->\nRegisters 1–2, 6–39, 42–44, 46–205, the nine "
        "trailing registers of each board value slot and every register from 356 up are never "
        "written by TESKMod.\n<!-- end generated -->\n\nEnd — é\n");
    std::string again;
    ASSERT_TRUE(RegenerateRegisterMap(written, kSmallMap, &again, &error)) << error;
    EXPECT_EQ(again, written) << "a page written from the rows is written the same again";

    struct Case {
        const char* name;
        const char* document;
        const char* error;  // part of the reason
    };
    const Case cases[] = {
        {"unknown part", "a <!-- generated: tables -->x<!-- end generated --> b", "\"tables\""},
        {"no end comment", "a <!-- generated: unwritten -->\nx\n", "without its end"},
        {"begin comment not closed", "a <!-- generated: unwritten\n--> x <!-- end generated -->",
         "without its end"},
        {"a part inside a part",
         "<!-- generated: unwritten -->\n<!-- generated: registers load -->5<!-- end generated "
         "-->\n",
         "\"unwritten\" has no end comment"},
    };
    for (const Case& c : cases) {
        std::string out, reason;
        EXPECT_FALSE(RegenerateRegisterMap(c.document, kSmallMap, &out, &reason)) << c.name;
        EXPECT_NE(reason.find(c.error), std::string::npos) << c.name << ": " << reason;
    }
}
