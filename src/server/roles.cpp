#include "server/roles.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cctype>
#include <memory>
#include <utility>

#include "modbus/device_identification.h"
#include "modbus/wire_format.h"

namespace {

struct RightWord {
    const char* word;
    unsigned right;
};
constexpr RightWord kRightWords[] = {
    {"read", kRightRead},
    {"write", kRightWrite},
    {"identify", kRightIdentify},
};

std::string Trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// At most 64 characters of text, for a message.
std::string Shown(const std::string& text) { return text.size() <= 64 ? text : text.substr(0, 61) + "..."; }

// Whether bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past
// U+10FFFF. Control characters are refused too: a role is a name that traces print.
bool IsRoleText(const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t follow = 0;
        unsigned long code = 0;
        unsigned long least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1, code = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2, code = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3, code = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (size - i <= follow) return false;
        for (std::size_t k = 1; k <= follow; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        if (code >= 0x80 && code < 0xA0) return false;  // C1 controls
        i += follow + 1;
    }
    return true;
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct ObjectFree {
    void operator()(ASN1_OBJECT* o) const { ASN1_OBJECT_free(o); }
};
struct Utf8Free {
    void operator()(ASN1_UTF8STRING* s) const { ASN1_UTF8STRING_free(s); }
};

// The one UTF8String that value (an extension's contents) must be, nothing after it.
RoleReading ReadRoleValue(const ASN1_OCTET_STRING* value, std::string* role) {
    const unsigned char* at = ASN1_STRING_get0_data(value);
    const long size = ASN1_STRING_length(value);
    const unsigned char* end = at + size;
    std::unique_ptr<ASN1_UTF8STRING, Utf8Free> text(d2i_ASN1_UTF8STRING(nullptr, &at, size));
    if (!text || at != end || ASN1_STRING_type(text.get()) != V_ASN1_UTF8STRING) {
        return RoleReading::kMalformed;
    }
    const int length = ASN1_STRING_length(text.get());
    const unsigned char* bytes = ASN1_STRING_get0_data(text.get());
    if (length <= 0) return RoleReading::kMalformed;
    std::string name(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    if (!IsRoleName(name)) return RoleReading::kMalformed;
    *role = std::move(name);
    return RoleReading::kOne;
}

}  // namespace

bool IsRoleName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxRoleBytes &&
           IsRoleText(reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

bool ParseRights(const std::string& text, unsigned* rights, std::string* problem) {
    unsigned found = 0;
    bool none = false;
    std::size_t words = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string word = Lowered(Trimmed(text.substr(start, comma - start)));
        start = comma + 1;
        ++words;
        if (word == "none") {
            none = true;
            continue;
        }
        bool known = false;
        for (const RightWord& each : kRightWords) {
            if (word == each.word) {
                found |= each.right;
                known = true;
            }
        }
        if (!known) {
            *problem = word.empty() ? "an empty word in \"" + Shown(text) + "\""
                                    : "\"" + Shown(word) + "\" is not read, write, identify or none";
            return false;
        }
    }
    if (none && words > 1) {
        *problem = "\"none\" comes with other words in \"" + Shown(text) + "\"";
        return false;
    }
    *rights = found;
    return true;
}

std::string RightsText(unsigned rights) {
    std::string text;
    for (const RightWord& each : kRightWords) {
        if ((rights & each.right) == 0) continue;
        if (!text.empty()) text += ',';
        text += each.word;
    }
    return text.empty() ? "none" : text;
}

const RoleEntry* RolePolicy::Find(const std::optional<std::string>& role) const {
    if (!role) return nullptr;
    for (const RoleEntry& entry : roles) {
        if (entry.role == *role) return &entry;
    }
    return nullptr;
}

unsigned RolePolicy::RightsOf(const std::optional<std::string>& role) const {
    if (!listed) return kRightsAll;
    const RoleEntry* entry = Find(role);
    return entry ? entry->rights : noRole;
}

unsigned RightNeeded(const std::uint8_t* request, std::size_t size) {
    if (size <= frame::kFunction) return 0;
    switch (request[frame::kFunction]) {
    case kReadCoilsFunction:
    case kReadDiscreteInputsFunction:
    case kReadHoldingFunction:
    case kReadInputFunction:
        return kRightRead;
    case kWriteCoilFunction:
    case kWriteRegisterFunction:
    case kWriteCoilsFunction:
    case kWriteRegistersFunction:
        return kRightWrite;
    case kIdentifyFunction:
        return kRightIdentify;
    case kEncapsulatedFunction:
        return size > frame::kFunctionHeaderSize && request[frame::kFunctionHeaderSize] == kReadDeviceIdType
                   ? unsigned{kRightIdentify}
                   : 0u;
    default:
        return 0;
    }
}

RoleReading ReadCertificateRole(const std::uint8_t* der, std::size_t size, std::string* role) {
    role->clear();
    if (der == nullptr || size == 0 || size > kMaxCertificateBytes) {
        return RoleReading::kNotCertificate;
    }
    const unsigned char* at = der;
    std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &at, static_cast<long>(size)));
    if (!certificate || at != der + size) return RoleReading::kNotCertificate;

    std::unique_ptr<ASN1_OBJECT, ObjectFree> oid(OBJ_txt2obj(kRoleExtensionOid, 1));
    if (!oid) return RoleReading::kAbsent;  // only when memory runs out: no role either way
    const int first = X509_get_ext_by_OBJ(certificate.get(), oid.get(), -1);
    if (first < 0) return RoleReading::kAbsent;
    if (X509_get_ext_by_OBJ(certificate.get(), oid.get(), first) >= 0) return RoleReading::kRepeated;
    const X509_EXTENSION* extension = X509_get_ext(certificate.get(), first);
    const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
    if (value == nullptr) return RoleReading::kMalformed;
    return ReadRoleValue(value, role);
}

const char* RoleReadingText(RoleReading reading) {
    switch (reading) {
    case RoleReading::kOne: return "one role";
    case RoleReading::kAbsent: return "no role extension";
    case RoleReading::kRepeated: return "the role extension more than once";
    case RoleReading::kMalformed: return "a role extension that is not one UTF8String of a name";
    case RoleReading::kNotCertificate: return "not a certificate";
    }
    return "?";
}
