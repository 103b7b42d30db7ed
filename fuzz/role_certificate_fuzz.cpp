// A master's certificate as the role reader sees it. The first byte chooses: the rest as
// DER read whole (it never reads past the input, and a role it returns is a role name);
// or the rest as up to three role-extension values put into one certificate, where the
// reading must match a second reading written apart from the product's: no extension
// absent, two or more repeated, one DER UTF8String of 1 to 64 bytes of well-formed UTF-8
// without control characters a role, equal to its contents.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/roles.h"

namespace {

// Well-formed UTF-8 by the table of byte ranges the Unicode standard gives (Table 3-7),
// control characters (C0, DEL, C1) refused.
bool ReferenceRoleText(const std::string& s) {
    const auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(i + k < s.size() ? s[i + k] : 0); };
        if (in(b(0), 0x20, 0x7E)) {
            i += 1;
        } else if (b(0) == 0xC2 && in(b(1), 0xA0, 0xBF)) {  // past the C1 controls
            i += 2;
        } else if (in(b(0), 0xC3, 0xDF) && in(b(1), 0x80, 0xBF)) {
            i += 2;
        } else if (b(0) == 0xE0 && in(b(1), 0xA0, 0xBF) && in(b(2), 0x80, 0xBF)) {
            i += 3;
        } else if ((in(b(0), 0xE1, 0xEC) || in(b(0), 0xEE, 0xEF)) && in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF)) {
            i += 3;
        } else if (b(0) == 0xED && in(b(1), 0x80, 0x9F) && in(b(2), 0x80, 0xBF)) {
            i += 3;
        } else if (b(0) == 0xF0 && in(b(1), 0x90, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF)) {
            i += 4;
        } else if (in(b(0), 0xF1, 0xF3) && in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF)) {
            i += 4;
        } else if (b(0) == 0xF4 && in(b(1), 0x80, 0x8F) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// The contents of value when it is exactly one DER UTF8String (minimal length form).
bool ReferenceUtf8String(const std::vector<std::uint8_t>& value, std::string* contents) {
    if (value.size() < 2 || value[0] != 0x0C) return false;
    std::size_t length = value[1];
    std::size_t header = 2;
    if (length == 0x81) {
        if (value.size() < 3 || value[2] < 0x80) return false;
        length = value[2];
        header = 3;
    } else if (length == 0x82) {
        if (value.size() < 4 || value[2] == 0) return false;
        length = static_cast<std::size_t>(value[2]) << 8 | value[3];
        header = 4;
    } else if (length > 0x7F) {
        return false;
    }
    if (value.size() != header + length) return false;
    contents->assign(value.begin() + static_cast<long>(header), value.end());
    return true;
}

// A certificate without the extension, signed once: the reader never checks the
// signature, so each input's extensions go into a copy of it unsigned again.
X509* Signed() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 60);
    X509_set_pubkey(x, key);
    if (X509_sign(x, key, EVP_sha256()) == 0) std::abort();
    EVP_PKEY_free(key);
    return x;
}

std::vector<std::uint8_t> Certificate(const std::vector<std::vector<std::uint8_t>>& values) {
    static X509* const signed_ = Signed();
    static ASN1_OBJECT* const oid = OBJ_txt2obj(kRoleExtensionOid, 1);
    X509* x = X509_dup(signed_);
    for (const std::vector<std::uint8_t>& value : values) {
        ASN1_OCTET_STRING* data = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_set(data, value.data(), static_cast<int>(value.size()));
        X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 0, data);
        if (ext == nullptr || X509_add_ext(x, ext, -1) != 1) std::abort();
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(data);
    }
    i2d_re_X509_tbs(x, nullptr);  // the copy keeps the signed encoding unless told
    unsigned char* der = nullptr;
    const int size = i2d_X509(x, &der);
    X509_free(x);
    if (size <= 0) std::abort();
    std::vector<std::uint8_t> out(der, der + size);
    OPENSSL_free(der);
    return out;
}

void CheckWhole(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);  // exactly the input: ASan sees a read past it
    std::string role = "left over";
    const RoleReading reading = ReadCertificateRole(copy.data(), copy.size(), &role);
    if (reading == RoleReading::kOne) {
        if (role.empty() || role.size() > kMaxRoleBytes || !ReferenceRoleText(role)) std::abort();
    } else if (!role.empty()) {
        std::abort();
    }
}

void CheckValues(const std::uint8_t* data, std::size_t size) {
    // Values separated by the byte pair FF 00, at most three.
    std::vector<std::vector<std::uint8_t>> values(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0x00 && values.size() < 3) {
            values.emplace_back();
            ++i;
            continue;
        }
        values.back().push_back(data[i]);
    }
    if (size == 0) values.clear();
    const std::vector<std::uint8_t> der = Certificate(values);
    std::string role;
    const RoleReading reading = ReadCertificateRole(der.data(), der.size(), &role);
    if (values.empty()) {
        if (reading != RoleReading::kAbsent) std::abort();
        return;
    }
    if (values.size() > 1) {
        if (reading != RoleReading::kRepeated || !role.empty()) std::abort();
        return;
    }
    std::string contents;
    const bool reference = ReferenceUtf8String(values[0], &contents) && !contents.empty() &&
                           contents.size() <= kMaxRoleBytes && ReferenceRoleText(contents);
    if (reference && (reading != RoleReading::kOne || role != contents)) std::abort();
    if (reading == RoleReading::kOne && (role.empty() || role.size() > kMaxRoleBytes || !ReferenceRoleText(role))) {
        std::abort();
    }
    if (reading != RoleReading::kOne && reading != RoleReading::kMalformed) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        CheckValues(data + 1, size - 1);
    } else {
        CheckWhole(data + 1, size - 1);
    }
    return 0;
}
