#include "status_fields.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>

#include "sysinfo/register_map.h"
#include "sysinfo/text_field.h"

namespace {

// The views of the register rows, in their places in the output.
std::vector<StatusField> FieldsOfTheRows() {
    std::vector<std::pair<std::uint8_t, StatusField>> placed;
    for (const reg::Row& row : reg::kRows) {
        for (const reg::View& view : row.views) {
            if (view.key == nullptr) continue;
            placed.push_back({view.position,
                              {view.key, view.label, static_cast<std::uint16_t>(row.first),
                               static_cast<std::uint16_t>(row.count), view.form, row.unit,
                               view.allOnesUnavailable}});
        }
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StatusField> fields;
    for (const auto& [position, field] : placed) fields.push_back(field);
    return fields;
}

const std::vector<StatusField> kFields = FieldsOfTheRows();

// The fields of the input block, and the names they point to.
class InputFieldTable {
public:
    InputFieldTable() {
        AddViews(reg::kInputRows, 0, "", "");
        for (std::uint32_t k = 0; k < reg::kVolumeSlots; ++k) {
            const std::string number = std::to_string(k + 1);
            AddViews(reg::kVolumeSlotRows, reg::VolumeSlot(k), "volume_" + number + "_", "volume " + number + " ");
        }
    }
    const std::vector<StatusField>& Fields() const { return fields_; }  // the block's, slot 1, ...

private:
    // The views of rows in their places, from register first, names prefixed.
    void AddViews(std::span<const reg::Row> rows, std::uint32_t first, const std::string& keyPrefix,
                  const std::string& labelPrefix) {
        std::vector<std::pair<std::uint8_t, StatusField>> placed;
        for (const reg::Row& row : rows) {
            const reg::View& view = row.views[0];
            placed.push_back({view.position,
                              {Keep(keyPrefix + view.key), Keep(labelPrefix + view.label),
                               static_cast<std::uint16_t>(first + row.first), static_cast<std::uint16_t>(row.count),
                               view.form, row.unit, view.allOnesUnavailable}});
        }
        std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [position, field] : placed) fields_.push_back(field);
    }
    const char* Keep(std::string name) {
        names_.push_back(std::make_unique<std::string>(std::move(name)));
        return names_.back()->c_str();
    }

    std::vector<std::unique_ptr<std::string>> names_;
    std::vector<StatusField> fields_;
};

const InputFieldTable kInputFields;

std::string Number(long long value) { return std::to_string(value); }

std::string TwoDigits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02u", value);
    return text;
}

std::string Hex(std::uint16_t word) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", word);
    return text;
}

// Whether the published date and time (year modulo 100, in this century) can be a
// moment of the clock.
bool PossibleDateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                      unsigned second) {
    if (year > 99 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0;  // 2000 to 2099: every fourth year
    const unsigned days = month == 2 && leap ? 29 : kDays[month - 1];
    return day >= 1 && day <= days;
}

// The text of a field, which Decode has found inside registers.
std::string TextOf(const std::vector<std::uint16_t>& registers, const StatusField& field) {
    return ReadTextField(std::span(registers).subspan(field.first, field.width));
}

FieldValue Decode(const std::vector<std::uint16_t>& registers, const StatusField& field) {
    FieldValue out{&field, false, true, ""};
    if (std::size_t{field.first} + field.width > registers.size()) return out;
    const std::uint16_t word = registers[field.first];
    const unsigned high = word >> 8, low = word & 0xFF;
    switch (field.kind) {
        case FieldKind::Text:
            out.isNumber = false;
            out.available = true;
            out.value = TextOf(registers, field);
            return out;
        case FieldKind::DateTime: {
            const std::uint16_t dayHour = registers[field.first + 1];
            const std::uint16_t minuteSecond = registers[field.first + 2];
            out.isNumber = false;
            out.available = true;
            out.valid = PossibleDateTime(high, low, dayHour >> 8, dayHour & 0xFF, minuteSecond >> 8,
                                         minuteSecond & 0xFF);
            out.value = out.valid ? "20" + TwoDigits(high) + "-" + TwoDigits(low) + "-" +
                                        TwoDigits(dayHour >> 8) + " " + TwoDigits(dayHour & 0xFF) +
                                        ":" + TwoDigits(minuteSecond >> 8) + ":" +
                                        TwoDigits(minuteSecond & 0xFF)
                                  : Hex(word) + " " + Hex(dayHour) + " " + Hex(minuteSecond);
            return out;
        }
        case FieldKind::Double:
            out.available = true;
            out.value = Number(std::uint32_t{word} | std::uint32_t{registers[field.first + 1]} << 16);
            return out;
        case FieldKind::HighByte:
        case FieldKind::LowByte: {
            unsigned byte = field.kind == FieldKind::HighByte ? high : low;
            out.available = !(field.allOnesUnavailable && byte == 0xFF);
            if (out.available) out.value = Number(byte);
            return out;
        }
        case FieldKind::Tenths:
            out.available = !(field.allOnesUnavailable && word == 0xFFFF);
            if (out.available) out.value = Number(word / 10) + "." + Number(word % 10);
            return out;
        case FieldKind::Plain:
        case FieldKind::Signed:
        case FieldKind::Version:
            break;
    }
    out.available = !(field.allOnesUnavailable && word == 0xFFFF);
    if (!out.available) return out;
    if (field.kind == FieldKind::Plain) {
        out.value = Number(word);
    } else if (field.kind == FieldKind::Signed) {
        out.value = Number(static_cast<std::int16_t>(word));
    } else {
        out.isNumber = false;
        out.value = Number(high) + "." + Number(low);
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = at(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // not above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    }
    return length;
}

// True when the well-formed sequence at text[i] encodes a C1 control character
// (U+0080 to U+009F: the lead byte 0xC2 and a second byte up to 0x9F).
bool IsUtf8C1(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) == 0xC2 &&
           static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

void PutBigEndian(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

std::uint16_t GetBigEndian(std::string_view bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) << 8 |
                                      static_cast<unsigned char>(bytes[offset + 1]));
}

// Checks the header and function code; Ok when the caller may look at the body.
ReplyCheck CheckFrame(std::string_view reply, std::uint16_t transaction, std::uint8_t function) {
    ReplyCheck check;
    // No reply is shorter than an exception reply.
    if (reply.size() < kExceptionReplySize || FrameSize(reply) != reply.size()) {
        check.problem = "a reply of " + std::to_string(reply.size()) + " bytes is no Modbus TCP frame";
        return check;
    }
    if (GetBigEndian(reply, frame::kTransaction) != transaction || GetBigEndian(reply, frame::kProtocol) != 0) {
        check.problem = "the reply carries another transaction or protocol";
        return check;
    }
    auto code = static_cast<std::uint8_t>(reply[frame::kFunction]);
    if (code == (function | frame::kExceptionFlag)) {
        if (reply.size() != kExceptionReplySize) {
            check.problem = "an exception reply of " + std::to_string(reply.size()) + " bytes";
            return check;
        }
        check.status = ReplyStatus::Exception;
        check.exceptionCode = static_cast<unsigned char>(reply[frame::kFunctionHeaderSize]);
        return check;
    }
    if (code != function) {
        check.problem = "the reply has function code " + std::to_string(code);
        return check;
    }
    check.status = ReplyStatus::Ok;
    return check;
}

}  // namespace

const std::vector<StatusField>& StatusFields() { return kFields; }

std::size_t PublishedRegisterCount() {
    std::size_t end = 0;
    for (const StatusField& field : kFields) end = std::max<std::size_t>(end, field.first + field.width);
    return end;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> ReadPlan() {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> plan;
    const std::size_t total = PublishedRegisterCount();
    for (std::size_t first = 0; first < total; first += kMaxReadRegisters) {
        std::size_t count = std::min<std::size_t>(kMaxReadRegisters, total - first);
        plan.emplace_back(static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(count));
    }
    return plan;
}

std::vector<StatusField> InputFields(std::size_t volumes) {
    const std::vector<StatusField>& all = kInputFields.Fields();
    const std::size_t perSlot = std::size(reg::kVolumeSlotRows);
    if (volumes > reg::kVolumeSlots) volumes = reg::kVolumeSlots;
    const std::size_t n = std::size(reg::kInputRows) + volumes * perSlot;
    return std::vector<StatusField>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> InputReadPlan() {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> plan;
    for (std::uint32_t first = 0; first < reg::kInputBlockEnd; first += kMaxReadRegisters) {
        const std::uint32_t count = std::min<std::uint32_t>(kMaxReadRegisters, reg::kInputBlockEnd - first);
        plan.emplace_back(static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(count));
    }
    return plan;
}

std::vector<FieldValue> DecodeInputBlock(const std::vector<std::uint16_t>& registers) {
    constexpr std::uint32_t kCount = reg::FirstOf(reg::kInputRows, "volume_count");
    const std::size_t volumes = kCount < registers.size() ? registers[kCount] : 0;
    const std::vector<StatusField>& all = kInputFields.Fields();
    const std::size_t n = InputFields(volumes).size();
    std::vector<FieldValue> values;
    for (std::size_t i = 0; i < n; ++i) values.push_back(Decode(registers, all[i]));
    return values;
}

std::vector<FieldValue> DecodeStatus(const std::vector<std::uint16_t>& registers) {
    std::vector<FieldValue> values;
    for (const StatusField& field : kFields) values.push_back(Decode(registers, field));
    return values;
}

std::string FormatStatusText(const std::vector<FieldValue>& values) {
    std::size_t width = 0;
    for (const FieldValue& v : values) width = std::max(width, std::string_view(v.field->label).size());
    std::string out;
    for (const FieldValue& v : values) {
        std::string label = v.field->label;
        label.resize(width, ' ');
        out += label + " : ";
        if (!v.available) {
            out += "not available";
        } else if (!v.valid) {
            out += "invalid (" + v.value + ")";
        } else if (v.field->kind == FieldKind::Text) {
            out += v.value.empty() ? "(empty)" : PrintableText(v.value);
        } else {
            out += v.value;
            if (*v.field->unit != '\0') out += std::string(" ") + v.field->unit;
        }
        out += "\n";
    }
    return out;
}

std::string FormatStatusJson(const std::vector<FieldValue>& values) {
    std::string out = "{";
    const char* separator = "\n";
    for (const FieldValue& v : values) {
        out += separator;
        out += "  " + JsonQuoted(v.field->key) + ": ";
        if (!v.available || !v.valid) {
            out += "null";
        } else if (v.isNumber) {
            out += v.value;
        } else {
            out += JsonQuoted(v.value);
        }
        separator = ",\n";
    }
    out += "\n}\n";
    return out;
}

std::string PrintableText(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c >= 0x80 ? Utf8Sequence(text, i) : 1;
        if (length > 1) {
            out += IsUtf8C1(text, i) ? std::string_view("?") : text.substr(i, length);
            i += length;
            continue;
        }
        // C0, DEL, and C1 as single bytes, which some terminals take as controls too.
        bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        out += control ? '?' : static_cast<char>(c);
        ++i;
    }
    return out;
}

std::string JsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            std::size_t length = Utf8Sequence(text, i);
            if (length > 0 && !IsUtf8C1(text, i)) {
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
            if (length > 0) {  // a C1 control character: escaped like the C0 ones
                std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned char>(text[i + 1]));
                out += escape;
                i += length;
                continue;
            }
            std::snprintf(escape, sizeof(escape), "\\u%04x", c);  // Latin-1
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string ReadRequest(std::uint16_t transaction, std::uint16_t first, std::uint16_t count,
                        std::uint8_t function) {
    std::string frame;
    PutBigEndian(frame, transaction);
    PutBigEndian(frame, 0);  // protocol
    PutBigEndian(frame, 6);  // length: unit, function, first, count
    frame += '\x01';
    frame += static_cast<char>(function);
    PutBigEndian(frame, first);
    PutBigEndian(frame, count);
    return frame;
}

std::string IdentifyRequest(std::uint16_t transaction) {
    std::string frame;
    PutBigEndian(frame, transaction);
    PutBigEndian(frame, 0);
    PutBigEndian(frame, 2);  // length: unit and function
    frame += '\x01';
    frame += static_cast<char>(kIdentifyFunction);
    return frame;
}

std::size_t FrameSize(std::string_view header) {
    if (header.size() < frame::kMbapHeaderSize) return 0;
    std::uint16_t length = GetBigEndian(header, frame::kLength);
    if (length < frame::kShortestLength || length > frame::kLongestLength) return 0;
    return frame::kLengthCovers + std::size_t{length};
}

ReplyCheck CheckReadReply(std::string_view reply, std::uint16_t transaction, std::uint16_t count,
                          std::uint8_t function) {
    ReplyCheck check = CheckFrame(reply, transaction, function);
    if (check.status != ReplyStatus::Ok) return check;
    constexpr std::size_t kData = frame::kFunctionHeaderSize + 1;  // after the byte count
    if (reply.size() != kData + 2 * std::size_t{count} ||
        static_cast<unsigned char>(reply[frame::kFunctionHeaderSize]) != 2 * count) {
        check.status = ReplyStatus::Malformed;
        check.problem = "the reply does not carry " + std::to_string(count) + " registers";
        return check;
    }
    for (std::size_t i = 0; i < count; ++i) check.words.push_back(GetBigEndian(reply, kData + 2 * i));
    return check;
}

ReplyCheck CheckIdentifyReply(std::string_view reply, std::uint16_t transaction) {
    ReplyCheck check = CheckFrame(reply, transaction, kIdentifyFunction);
    if (check.status == ReplyStatus::Ok && reply.size() != kIdentifyReplySize) {
        check.status = ReplyStatus::Malformed;
        check.problem = "an identify reply of " + std::to_string(reply.size()) + " bytes, not " +
                        std::to_string(kIdentifyReplySize);
    }
    return check;
}
