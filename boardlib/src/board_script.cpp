/*
 * Parses a script into two maps, one for values and one for texts, and answers lookups from them.
 * ParseBoardScript feeds each line to ParseLine, which handles the keyword and identifier and
 * hands the remainder to ParseAnswer. ScriptedValue and ScriptedText then only search the finished
 * maps, and texts go out through the same CopyText as host texts.
 */
#include "board_script.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "board_answers.h"
#include "tesk4/tesk4.h"

namespace tesk4 {

// A board whose answers exercise every rule of the identification fill: a pnp id above
// 65535, a failing firmware version, texts of exactly 20, more than 20, odd and even
// length, a 25-character serial, and monitor values of both signs with one failure.
const char kDefaultBoardScript[] =
    "init 0\n"
    "value 0 0x0304\n"
    "value 1 3\n"
    "value 2 18\n"
    "value 3 0x12345\n"
    "value 4 2\n"
    "value 0x10000 0x0102\n"
    "value 0x10001 0x0100\n"
    "value 0x10002 fail 7\n"
    "text 0 Scripted Board Makers Inc\n"
    "text 1 Exactly Twenty Chars\n"
    "text 2 Rev A\n"
    "text 3 SN-0123456789-ABCDEFGHIJK\n"
    "text 4 BIOS 2.1\n"
    "text 5 fail 7\n"
    "text 6 Test Rack\n"
    "value 0x20000 58\n"
    "value 0x20001 -5\n"
    "value 0x20002 40\n"
    "value 0x21000 3300\n"
    "value 0x21001 5000\n"
    "value 0x21002 12000\n"
    "value 0x21003 1200\n"
    "value 0x21004 1800\n"
    "value 0x21005 2500\n"
    "value 0x21006 3000\n"
    "value 0x21007 1050\n"
    "value 0x21008 fail 7\n"
    "value 0x21009 900\n"
    "value 0x2100A 1500\n"
    "value 0x2100B 950\n"
    "value 0x2100C 70000\n"
    "value 0x22000 2400\n"
    "value 0x22001 0\n";

namespace {

// A whole number that fits 32 bits, signed or unsigned; decimal or 0x hex.
bool ParseNumber(const std::string& word, std::uint32_t& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the radix from the prefix: 0x12 is 18, and a leading zero means octal, so 010
    // is 8.
    long long n = std::strtoll(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || n < -2147483648LL || n > 0xFFFFFFFFLL) return false;
    // The conversion wraps modulo 2^32, so -5 is stored as 0xFFFFFFFB.
    out = static_cast<std::uint32_t>(n);
    return true;
}

// "<number>" or "fail <status>" for a value; "<text>" or "fail <status>" for a text.
bool ParseAnswer(std::istringstream& in, bool isText, ScriptedAnswer& answer) {
    std::string rest;
    // The whole remainder is kept because a text may contain blanks; the words are split from a
    // copy.
    std::getline(in >> std::ws, rest);
    std::istringstream words(rest);
    std::string first, status, extra;
    words >> first >> status >> extra;
    // Only exactly two words count as a failure: "fail 7" sets status 7 and "fail safe" is
    // rejected, but a text "fail safe mode" is kept as text.
    if (first == "fail" && !status.empty() && extra.empty()) {
        // Status 0 is refused because the lookups take 0 to mean that an answer is present.
        return ParseNumber(status, answer.status) && answer.status != 0;
    }
    if (isText) {
        answer.text = rest.substr(0, kMaxTextLength);
        return !answer.text.empty();
    }
    return status.empty() && ParseNumber(first, answer.value);
}

bool ParseLine(const std::string& line, BoardScript& script) {
    std::istringstream in(line);
    std::string keyword, idWord;
    in >> keyword;
    if (keyword.empty() || keyword[0] == '#') return true;
    if (keyword == "init") {
        std::string word, extra;
        in >> word >> extra;
        return extra.empty() && ParseNumber(word, script.initStatus);
    }
    bool isText = keyword == "text";
    if (!isText && keyword != "value") return false;
    std::uint32_t id = 0;
    ScriptedAnswer answer;
    // The order matters: the identifier must be taken from the stream before ParseAnswer consumes
    // the rest. A repeated identifier replaces its earlier answer.
    if (!(in >> idWord) || !ParseNumber(idWord, id) || !ParseAnswer(in, isText, answer)) {
        return false;
    }
    (isText ? script.texts : script.values)[id] = answer;
    return true;
}

}  // namespace

std::optional<BoardScript> ParseBoardScript(std::string_view text, std::string* error) {
    BoardScript script;
    std::istringstream in{std::string(text)};
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // getline leaves the carriage return of a CRLF file, which would otherwise end up in
        // texts.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!ParseLine(line, script)) {
            if (error != nullptr) *error = "line " + std::to_string(number) + ": " + line;
            return std::nullopt;
        }
    }
    return script;
}

std::uint32_t ScriptedValue(const BoardScript& script, std::uint32_t identifier,
                            std::uint32_t* value) {
    if (value == nullptr) return TESK4_BAD_ARGUMENT;
    auto it = script.values.find(identifier);
    if (it == script.values.end()) return TESK4_NOT_AVAILABLE;
    // A scripted failure leaves *value untouched.
    if (it->second.status != 0) return it->second.status;
    *value = it->second.value;
    return TESK4_OK;
}

std::uint32_t ScriptedText(const BoardScript& script, std::uint32_t identifier, char* buffer,
                           std::uint32_t* length) {
    auto it = script.texts.find(identifier);
    if (it == script.texts.end()) return TESK4_NOT_AVAILABLE;
    // Answered before CopyText looks at the pointers, so a scripted failure wins even over a null
    // buffer.
    if (it->second.status != 0) return it->second.status;
    return CopyText(it->second.text, buffer, length);
}

}  // namespace tesk4
