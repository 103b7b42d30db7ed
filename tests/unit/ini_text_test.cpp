// The settings text rules applied to whole texts, apart from any file: a key written into
// a text must read back whatever the text's line ends were.
#include <gtest/gtest.h>

#include <string>

#include "platform/ini_text.h"

namespace {

struct AssignCase {
    const char* what;
    const char* text;
    const char* expected;  // the whole text after Port=6000 is written into SYSTEM
};

const AssignCase kAssignCases[] = {
    {"last line ends with LF", "[SYSTEM]\nDESC=x\n", "[SYSTEM]\nDESC=x\nPort=6000\n"},
    {"last line ends with CR LF", "[SYSTEM]\r\nDESC=x\r\n", "[SYSTEM]\r\nDESC=x\r\nPort=6000\n"},
    {"last line has no line end", "[SYSTEM]\nDESC=x", "[SYSTEM]\nDESC=x\nPort=6000\n"},
    // A lone CR ends no line: without a line feed the new key would join the line
    // before it and could never be read back.
    {"last line ends with a lone CR", "[SYSTEM]\nDESC=x\r", "[SYSTEM]\nDESC=x\r\nPort=6000\n"},
    {"section heading ends with a lone CR", "[SYSTEM]\r", "[SYSTEM]\r\nPort=6000\n"},
};

TEST(IniAssign, AddedKeyGetsALineOfItsOwnAndReadsBack) {
    for (const AssignCase& c : kAssignCases) {
        SCOPED_TRACE(c.what);
        std::string written = IniAssign(c.text, "SYSTEM", "Port", "6000");
        EXPECT_EQ(written, c.expected);
        EXPECT_EQ(IniLookup(written, "SYSTEM", "Port"), std::optional<std::string>("6000"));
        EXPECT_EQ(IniLookup(written, "SYSTEM", "DESC"), IniLookup(c.text, "SYSTEM", "DESC"));
    }
}

}  // namespace
