#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tesk4 {

// The scripted build of the library answers from a script instead of the host. Lines:
//   init <status>                  what TeskLibInitialize returns (0 when not given)
//   value <id> <number>            number: decimal, 0x hex, or negative (two's complement)
//   value <id> fail <status>
//   text <id> <text>               the rest of the line, leading blanks skipped, cut to 127
//   text <id> fail <status>
// Blank lines and lines starting with '#' are skipped. An identifier the script does
// not name answers TESK4_NOT_AVAILABLE.
struct ScriptedAnswer {
    std::uint32_t status = 0;
    std::uint32_t value = 0;
    std::string text;
};

struct BoardScript {
    std::uint32_t initStatus = 0;
    std::map<std::uint32_t, ScriptedAnswer> values;
    std::map<std::uint32_t, ScriptedAnswer> texts;
};

// What TeskLibInitialize returns when the script file cannot be parsed.
constexpr std::uint32_t kScriptError = 99;

// The script file's name, looked for beside the scripted library.
constexpr const char kScriptFileName[] = "Tesk4.script";

// The answers used when no script file lies beside the library.
extern const char kDefaultBoardScript[];

// Parses a script; on a bad line returns nullopt and, when error is given, says which.
std::optional<BoardScript> ParseBoardScript(std::string_view text, std::string* error = nullptr);

std::uint32_t ScriptedValue(const BoardScript& script, std::uint32_t identifier,
                            std::uint32_t* value);
std::uint32_t ScriptedText(const BoardScript& script, std::uint32_t identifier, char* buffer,
                           std::uint32_t* length);

// The folder holding this library, with a trailing separator; empty when unknown.
std::string LibraryFolder();

}  // namespace tesk4
