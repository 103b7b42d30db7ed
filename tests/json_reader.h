#pragma once

// A strict reader of one JSON object, for checking what tesk_status prints: the whole
// text must be one object (whitespace around it allowed), strings valid UTF-8 without
// raw control characters, and no key twice. Nested objects and arrays are checked but
// not kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct JsonValue {
    enum Type { String, Number, Null, Bool, Object, Array } type = Null;
    std::string text;  // a string's decoded UTF-8, a number's literal, "true" or "false"
};

using JsonMembers = std::vector<std::pair<std::string, JsonValue>>;

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // True when the text is exactly one valid JSON object; its members in order.
    bool ReadObject(JsonMembers* members) {
        Space();
        if (!Object(members)) return false;
        Space();
        return Fail(at_ == text_.size(), "text after the object");
    }

    const std::string& error() const { return error_; }

private:
    bool Fail(bool ok, const char* what) {
        if (!ok && error_.empty()) error_ = std::string(what) + " at offset " + std::to_string(at_);
        return ok;
    }
    bool More() const { return at_ < text_.size(); }
    char Peek() const { return More() ? text_[at_] : '\0'; }
    void Space() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++at_;
    }
    bool Take(char c) {
        if (Peek() != c) return false;
        ++at_;
        return true;
    }

    bool Object(JsonMembers* members) {
        if (!Fail(Take('{'), "'{' expected")) return false;
        Space();
        if (Take('}')) return true;
        for (;;) {
            Space();
            std::string key;
            if (!String(&key)) return false;
            for (const auto& member : *members) {
                if (!Fail(member.first != key, "a key twice")) return false;
            }
            Space();
            if (!Fail(Take(':'), "':' expected")) return false;
            Space();
            JsonValue value;
            if (!Value(&value)) return false;
            members->emplace_back(key, value);
            Space();
            if (Take('}')) return true;
            if (!Fail(Take(','), "',' or '}' expected")) return false;
        }
    }

    bool Array() {
        ++at_;  // '['
        Space();
        if (Take(']')) return true;
        for (;;) {
            Space();
            JsonValue ignored;
            if (!Value(&ignored)) return false;
            Space();
            if (Take(']')) return true;
            if (!Fail(Take(','), "',' or ']' expected")) return false;
        }
    }

    bool Value(JsonValue* value) {
        char c = Peek();
        if (c == '"') {
            value->type = JsonValue::String;
            return String(&value->text);
        }
        if (c == '{') {
            JsonMembers nested;
            value->type = JsonValue::Object;
            return Object(&nested);
        }
        if (c == '[') {
            value->type = JsonValue::Array;
            return Array();
        }
        for (const char* word : {"true", "false", "null"}) {
            if (text_.substr(at_, std::string_view(word).size()) == word) {
                at_ += std::string_view(word).size();
                value->type = word[0] == 'n' ? JsonValue::Null : JsonValue::Bool;
                value->text = word;
                return true;
            }
        }
        value->type = JsonValue::Number;
        return Number(&value->text);
    }

    bool Digits() {
        std::size_t start = at_;
        while (Peek() >= '0' && Peek() <= '9') ++at_;
        return at_ > start;
    }

    bool Number(std::string* literal) {
        std::size_t start = at_;
        Take('-');
        if (Take('0')) {
            if (!Fail(!(Peek() >= '0' && Peek() <= '9'), "a leading zero")) return false;
        } else if (!Fail(Digits(), "a value expected")) {
            return false;
        }
        if (Take('.') && !Fail(Digits(), "digits after '.'")) return false;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Fail(Digits(), "digits of the exponent")) return false;
        }
        *literal = std::string(text_.substr(start, at_ - start));
        return true;
    }

    static void PutUtf8(std::uint32_t code, std::string* out) {
        if (code < 0x80) {
            *out += static_cast<char>(code);
        } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | code >> 6);
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            *out += static_cast<char>(0xE0 | code >> 12);
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | code >> 18);
            *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool Hex4(std::uint32_t* code) {
        if (!Fail(at_ + 4 <= text_.size(), "a short \\u escape")) return false;
        *code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[at_++];
            int digit = c >= '0' && c <= '9' ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (!Fail(digit >= 0, "a bad \\u escape")) return false;
            *code = *code << 4 | static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    bool Escape(std::string* out) {
        char c = Peek();
        ++at_;
        switch (c) {
            case '"': *out += '"'; return true;
            case '\\': *out += '\\'; return true;
            case '/': *out += '/'; return true;
            case 'b': *out += '\b'; return true;
            case 'f': *out += '\f'; return true;
            case 'n': *out += '\n'; return true;
            case 'r': *out += '\r'; return true;
            case 't': *out += '\t'; return true;
            case 'u': break;
            default: return Fail(false, "a bad escape");
        }
        std::uint32_t code = 0;
        if (!Hex4(&code)) return false;
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (!Fail(Take('\\') && Take('u') && Hex4(&low) && low >= 0xDC00 && low <= 0xDFFF,
                      "a lone surrogate")) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (!Fail(code < 0xDC00 || code > 0xDFFF, "a lone surrogate")) {
            return false;
        }
        PutUtf8(code, out);
        return true;
    }

    // A raw multi-byte UTF-8 character starting at the current byte.
    bool Utf8(std::string* out) {
        auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text_[k]); };
        unsigned char lead = byte(at_);
        std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4                                ? 4
                                                                                           : 0;
        if (!Fail(length > 0 && at_ + length <= text_.size(), "invalid UTF-8")) return false;
        std::uint32_t code = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            if (!Fail((byte(at_ + k) & 0xC0) == 0x80, "invalid UTF-8")) return false;
            code = code << 6 | (byte(at_ + k) & 0x3F);
        }
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!Fail(code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF),
                  "invalid UTF-8")) {
            return false;
        }
        out->append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    bool String(std::string* out) {
        if (!Fail(Take('"'), "'\"' expected")) return false;
        out->clear();
        for (;;) {
            if (!Fail(More(), "an unterminated string")) return false;
            auto c = static_cast<unsigned char>(Peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            if (!Fail(c >= 0x20, "a raw control character in a string")) return false;
            if (c == '\\') {
                ++at_;
                if (!Escape(out)) return false;
            } else if (c >= 0x80) {
                if (!Utf8(out)) return false;
            } else {
                *out += static_cast<char>(c);
                ++at_;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

// The member called key, or nullptr.
inline const JsonValue* FindMember(const JsonMembers& members, const std::string& key) {
    for (const auto& member : members) {
        if (member.first == key) return &member.second;
    }
    return nullptr;
}
