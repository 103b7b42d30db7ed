#pragma once

// The pure part of tesk_status: the published holding registers as named fields (the
// views of the register rows, sysinfo/register_schema.h), their decoding into text and
// JSON, and the Modbus TCP frames the tool exchanges (in the wire vocabulary the server
// uses, modbus/wire_format.h). Nothing here touches a socket, so the unit tests run it
// on register words of their own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modbus/wire_format.h"
#include "sysinfo/register_schema.h"

// How a field's registers encode its value (the forms of sysinfo/register_schema.h):
// Text (two single-byte characters per register, high byte first, up to the first zero
// byte), Plain, Signed, HighByte and LowByte of a byte pair, Double (low 16 bits in the
// lower-numbered register), DateTime (three byte pairs), Version (major × 256 + minor,
// shown "major.minor") and Tenths (shown with one decimal).
using FieldKind = reg::Form;

struct StatusField {
    const char* key;        // JSON key (its unit, if any, is part of it)
    const char* label;      // text output label
    std::uint16_t first;    // first register
    std::uint16_t width;    // registers it spans
    FieldKind kind;
    const char* unit;       // unit in the text output, "" for none
    bool allOnesUnavailable;  // 0xFFFF (0xFF for a byte) reads "not available"
};

// Every published field, in output order (the views' positions).
const std::vector<StatusField>& StatusFields();

// Registers 0 .. PublishedRegisterCount() - 1 hold every field of the table.
std::size_t PublishedRegisterCount();

// (first register, count) of the reads that together cover the published registers, none
// asking for more than a read may (kMaxReadRegisters).
std::vector<std::pair<std::uint16_t, std::uint16_t>> ReadPlan();

struct FieldValue {
    const StatusField* field;
    bool available;     // false: the register reads "not available"
    bool isNumber;      // JSON number rather than string
    std::string value;  // the decoded value without its unit (a text's raw bytes)
    // false: the registers hold a value that cannot be (a date such as month 13); value
    // then shows the registers, and the JSON has null.
    bool valid = true;
};

// Decodes every field of the table from registers (element r is register r). A field
// whose registers lie beyond the vector is not available.
std::vector<FieldValue> DecodeStatus(const std::vector<std::uint16_t>& registers);

// --- the input block of the extended figures ----------------------------------------
// The fields of the input registers (register_schema.h, kInputRows, then each volume
// slot's as "volume K ..." with keys "volume_K_..."), for the volumes published.
std::vector<StatusField> InputFields(std::size_t volumes);

// (first register, count) of the reads that cover the whole input block.
std::vector<std::pair<std::uint16_t, std::uint16_t>> InputReadPlan();

// Decodes the input block (element r is input register r): the fields of InputFields
// for the volume count its registers give (at most the slots there are).
std::vector<FieldValue> DecodeInputBlock(const std::vector<std::uint16_t>& registers);

// One line per field, "label : value unit"; "not available" for unavailable values,
// "(empty)" for an empty text, "invalid (...)" for an impossible value; texts as
// PrintableText shows them.
std::string FormatStatusText(const std::vector<FieldValue>& values);

// One JSON object: numbers as numbers, texts as strings, unavailable values as null.
std::string FormatStatusJson(const std::vector<FieldValue>& values);

// text for a terminal, on one line: every control character is shown as '?', so that a
// text cannot start a line of its own or drive the terminal. Control characters are C0
// (below 0x20), DEL, and C1 (U+0080 to U+009F) whether written as one byte or in UTF-8;
// other valid UTF-8 sequences and other bytes pass as they are.
std::string PrintableText(std::string_view text);

// text as a JSON string literal with its quotes. Quote, backslash and control
// characters (C0, DEL and C1) are escaped; other valid UTF-8 sequences pass through; any
// other byte is taken as Latin-1 and written \u00XX, so the result is always valid JSON.
std::string JsonQuoted(std::string_view text);

// --- Modbus TCP frames ------------------------------------------------------------

// A read of count holding (or, with kReadInputFunction, input) registers from first (unit 1).
std::string ReadRequest(std::uint16_t transaction, std::uint16_t first, std::uint16_t count,
                        std::uint8_t function = kReadHoldingFunction);
// The identify request (function 127, no further fields).
std::string IdentifyRequest(std::uint16_t transaction);

// The size of the whole frame whose MBAP header (frame::kMbapHeaderSize bytes) is given;
// 0 when its length field cannot be that of a Modbus TCP frame (below
// frame::kShortestLength or above frame::kLongestLength).
std::size_t FrameSize(std::string_view header);

enum class ReplyStatus { Ok, Exception, Malformed };

struct ReplyCheck {
    ReplyStatus status = ReplyStatus::Malformed;
    int exceptionCode = 0;            // for Exception
    std::string problem;              // for Malformed
    std::vector<std::uint16_t> words;  // for a read: the registers
};

// Checks a whole reply frame to a read of count registers with this transaction.
ReplyCheck CheckReadReply(std::string_view reply, std::uint16_t transaction, std::uint16_t count,
                          std::uint8_t function = kReadHoldingFunction);
// Checks a whole reply frame to the identify request with this transaction.
ReplyCheck CheckIdentifyReply(std::string_view reply, std::uint16_t transaction);
