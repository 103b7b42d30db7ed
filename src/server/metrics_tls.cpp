#include "server/metrics_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/file_probe.h"

namespace {

// TLS 1.2 suites with an ephemeral key exchange and an AEAD cipher only; TLS 1.3 suites
// are all such.
constexpr const char kCipherList[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr const char kTls12AtLeast[] =
    "4";  // the HTTP server's count: SSL 2 and 3, TLS 1.0 and 1.1 off

std::string FileProblem(const char* key, const std::string& path, bool secret) {
    const FileProbe probe = ProbeFile(path.c_str());
    const std::string named = std::string("METRICS/") + key + " " + path;
    if (probe.state == FileState::kMissing) return named + ": no such file";
    if (probe.folder) return named + ": a folder, not a file";
    if (probe.state == FileState::kUnreadable)
        return named + ": cannot be read (error " + std::to_string(probe.error) + ")";
    if (secret && probe.everyoneMayRead)
        return named +
               ": every user may read this private key; allow only the service (chmod o-r, as ssh "
               "asks of its keys)";
    return std::string();
}

// OpenSSL's reason for the latest failure, without the queue's older entries.
std::string OpenSslReason() {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// A key with a passphrase fails to load rather than prompt on a terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

}  // namespace

std::string MetricsTlsProblem(const TlsFiles& files) {
    if (files.certificate.empty()) {
        if (!files.key.empty() || !files.peerCa.empty())
            return "METRICS/Key and METRICS/ClientCA need METRICS/Certificate";
        return std::string();
    }
    if (files.key.empty()) return "METRICS/Certificate needs METRICS/Key";
    std::string problem = FileProblem("Certificate", files.certificate, false);
    if (problem.empty()) problem = FileProblem("Key", files.key, true);
    if (problem.empty() && !files.peerCa.empty())
        problem = FileProblem("ClientCA", files.peerCa, false);
    return problem;
}

std::vector<const char*> MetricsTlsOptions(const TlsFiles& files) {
    std::vector<const char*> options = {
        "ssl_protocol_version",
        kTls12AtLeast,
        "ssl_cipher_list",
        kCipherList,
        // Only the ClientCA is trusted for scrapers, never the system's store.
        "ssl_default_verify_paths",
        "no",
    };
    if (!files.peerCa.empty()) {
        options.insert(options.end(),
                       {"ssl_verify_peer", "yes", "ssl_ca_file", files.peerCa.c_str()});
    }
    return options;
}

bool LoadMetricsTls(void* sslContext, const TlsFiles& files, std::string* problem) {
    auto* context = static_cast<SSL_CTX*>(sslContext);
    ERR_clear_error();
    SSL_CTX_set_default_passwd_cb(context, NoPassphrase);
    if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
        *problem = "TLS 1.2 cannot be required: " + OpenSslReason();
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1) {
        *problem = "METRICS/Certificate " + files.certificate + ": not a PEM certificate chain (" +
                   OpenSslReason() + ")";
        return false;
    }
    const bool keyLoaded =
        SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) == 1;
    const bool otherKey =
        !keyLoaded && ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
    if (!keyLoaded && !otherKey) {
        *problem = "METRICS/Key " + files.key + ": not a PEM private key without a passphrase (" +
                   OpenSslReason() + ")";
        return false;
    }
    if (otherKey || SSL_CTX_check_private_key(context) != 1) {
        ERR_clear_error();
        *problem = "METRICS/Key " + files.key + ": not the key of METRICS/Certificate " +
                   files.certificate;
        return false;
    }
    if (!files.peerCa.empty()) {
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(files.peerCa.c_str());
        if (names == nullptr) {
            *problem = "METRICS/ClientCA " + files.peerCa + ": no PEM certificate in it (" +
                       OpenSslReason() + ")";
            return false;
        }
        SSL_CTX_set_client_CA_list(context, names);
    }
    return true;
}
