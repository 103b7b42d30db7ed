/*
 * Makes a throwaway set of PEM files for TLS tests: two unrelated self-signed CAs, a service and a
 * client signed by the first, and a stranger signed by the second. Issue builds a key and its
 * certificate in memory, Save writes the two as files, and the constructor chains these steps so
 * that made_ is true only when every file was written. The CAs come first because the others are
 * signed with their keys. The destructor removes the folder, so the paths are good only while the
 * object lives.
 */
#include "test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Each part is released by OpenSSL's own function. A failed Issue returns this with both pointers
// null, and Save recognises that by the certificate.
struct Issued {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
};

// The value is written as in an OpenSSL configuration file. The context supplies the certificates
// that "hash" and "keyid" are worked out from, so the subject's public key must be set before this
// is called.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) return false;
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so the extension made here is freed whether or not it was added.
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for name, signed by issuer (itself when nullptr); a CA, a service
// (server authentication, for 127.0.0.1) or a client.
enum class Kind { kCa, kService, kClient };
// The serial must be unique under one issuer: the first CA uses 1 for itself, then 2 and 3. Any
// failure noticed on the way gives an empty Issued, never a half-made one.
Issued Issue(const char* name, Kind kind, const Issued* issuer, long serial) {
    Issued made;
    made.key.reset(EVP_EC_gen("P-256"));
    made.certificate.reset(X509_new());
    X509* certificate = made.certificate.get();
    if (made.key == nullptr || certificate == nullptr) return Issued{};
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Dated an hour back, so that a clock slightly behind does not find the certificate not yet
    // valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 86400L);
    X509_set_pubkey(certificate, made.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject name must be filled in before it
    // is copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer->certificate.get() : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    bool ok = AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (kind == Kind::kCa) {
        ok = ok && AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && AddExtension(certificate, signer, NID_authority_key_identifier, "keyid") &&
             AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             AddExtension(certificate, signer, NID_key_usage, "critical,digitalSignature") &&
             AddExtension(certificate, signer, NID_ext_key_usage,
                          kind == Kind::kService ? "serverAuth" : "clientAuth");
        if (kind == Kind::kService)
            ok = ok && AddExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // The signature covers the names, dates, key and extensions, so signing has to come last.
    EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : made.key.get();
    if (!ok || X509_sign(certificate, signingKey, EVP_sha256()) == 0) return Issued{};
    return made;
}

bool WritePem(const fs::path& path, const Issued& issued, bool key) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) return false;
    const int written =
        key ? PEM_write_PrivateKey(file, issued.key.get(), nullptr, nullptr, 0, nullptr, nullptr)
            : PEM_write_X509(file, issued.certificate.get());
    std::fclose(file);
    // A private key is narrowed to its owner. Failing to do so does not change the result, which
    // tells only whether the PEM was written.
    if (key) {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ignored);
    }
    return written == 1;
}

// The paths are filled in before anything is checked, so they are set even when this returns
// false.
bool Save(const fs::path& folder, const char* name, const Issued& issued, CertificateFiles* files) {
    files->certificate = (folder / (std::string(name) + ".pem")).string();
    files->key = (folder / (std::string(name) + ".key")).string();
    return issued.certificate != nullptr && WritePem(files->certificate, issued, false) &&
           WritePem(files->key, issued, true);
}

}  // namespace

TestCertificates::TestCertificates() {
    static int serial = 0;
    std::error_code error;
    folder_ =
        fs::temp_directory_path(error) / ("tesk_tls_" + std::to_string(++serial) + "_" +
                                          std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // create_directories returns false for a folder that already exists, so a leftover of the same
    // name has to go first or the constructor would stop here.
    fs::remove_all(folder_, error);
    if (!fs::create_directories(folder_, error)) return;
    const Issued ca = Issue("TESKMod test CA", Kind::kCa, nullptr, 1);
    const Issued otherCa = Issue("Another CA", Kind::kCa, nullptr, 1);
    CertificateFiles caFiles, otherCaFiles;
    // The chain stops at the first failure. Saving both CAs first also guards the rest: an empty
    // CA fails in Save, so Issue is not reached with an issuer that has no certificate.
    made_ = Save(folder_, "ca", ca, &caFiles) &&
            Save(folder_, "other-ca", otherCa, &otherCaFiles) &&
            Save(folder_, "service", Issue("127.0.0.1", Kind::kService, &ca, 2), &service_) &&
            Save(folder_, "client", Issue("scraper", Kind::kClient, &ca, 3), &client_) &&
            Save(folder_, "stranger", Issue("stranger", Kind::kClient, &otherCa, 2), &stranger_);
    ca_ = caFiles.certificate;
}

TestCertificates::~TestCertificates() {
    // The overload with an error code does not throw on a file system error, which would end the
    // program from a destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}
