#pragma once

// Self-signed certificates made in the test with the OpenSSL library, carrying the role
// extension exactly as given: the openssl command cannot make one with a repeated
// extension or a value of the wrong type.

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/roles.h"

namespace test_certificate {

// DER of one ASN.1 value: tag, short or long length, contents.
inline std::vector<std::uint8_t> Der(std::uint8_t tag, const std::string& contents) {
    std::vector<std::uint8_t> out{tag};
    const std::size_t n = contents.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}
constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kIa5String = 0x16;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kPrintableString = 0x13;
inline std::vector<std::uint8_t> Utf8(const std::string& text) { return Der(kUtf8String, text); }

// One P-256 key for every certificate of the process: making keys is the slow part.
inline EVP_PKEY* Key() {
    static EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) throw std::runtime_error("no P-256 key");
    return key;
}

// A self-signed certificate with one role extension per entry of roleValues (each the
// extension's contents, DER), in that order.
inline std::vector<std::uint8_t> Make(const std::vector<std::vector<std::uint8_t>>& roleValues) {
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> oid(OBJ_txt2obj(kRoleExtensionOid, 1),
                                                                 ASN1_OBJECT_free);
    if (!x || !oid) throw std::runtime_error("no certificate");
    X509_set_version(x.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600);
    X509_NAME* name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("master"), -1,
                               -1, 0);
    X509_set_issuer_name(x.get(), name);
    X509_set_pubkey(x.get(), Key());
    for (const std::vector<std::uint8_t>& value : roleValues) {
        std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> data(ASN1_OCTET_STRING_new(),
                                                                                   ASN1_OCTET_STRING_free);
        ASN1_OCTET_STRING_set(data.get(), value.data(), static_cast<int>(value.size()));
        X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), 0, data.get());
        if (ext == nullptr || X509_add_ext(x.get(), ext, -1) != 1) throw std::runtime_error("no extension");
        X509_EXTENSION_free(ext);
    }
    if (X509_sign(x.get(), Key(), EVP_sha256()) == 0) throw std::runtime_error("not signed");
    unsigned char* der = nullptr;
    const int size = i2d_X509(x.get(), &der);
    if (size <= 0) throw std::runtime_error("no DER");
    std::vector<std::uint8_t> out(der, der + size);
    OPENSSL_free(der);
    return out;
}

}  // namespace test_certificate
