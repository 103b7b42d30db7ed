#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "platform/file_probe.h"
#include "platform/openssl_context.h"

namespace {

// Forward secrecy and authenticated encryption only: ECDHE with AES-GCM or ChaCha20-Poly1305.
const char* const kDefaultCiphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
// Whatever a configured list says, never these.
const char* const kNeverCiphers = ":!aNULL:!eNULL:!MD5:!SHA1:!RC4:!DES:!3DES";
const char* const kGroups = "X25519:P-256:P-384";
const unsigned char kSessionIdContext[] = "TESKMod Modbus";

using ContextPointer = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// The library's latest error in words (never a secret: it names reasons, not contents).
std::string LibraryError() {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return reason != nullptr ? reason : "unknown reason";
}

// A file the context needs: false with *problem when it is not there or cannot be read.
bool Readable(const char* what, const std::string& path, std::string* problem) {
    if (path.empty()) {
        *problem = std::string(what) + ": no file is set";
        return false;
    }
    FileProbe probe = ProbeFile(path.c_str());
    if (probe.state == FileState::kReadable && !probe.folder) return true;
    *problem = std::string(what) + " " + path +
               (probe.state == FileState::kMissing ? ": no such file"
                : probe.folder                     ? ": a folder, not a file"
                               : ": cannot be read (error " + std::to_string(probe.error) + ")");
    return false;
}

// A key is never asked for a pass phrase: the service has nobody to ask.
int NoPassPhrase(char*, int, int, void*) { return 0; }

bool LoadOwnPair(SSL_CTX* context, const TlsFiles& files, std::string* problem) {
    if (files.certificate.empty() && files.key.empty()) return true;  // a client without one
    if (!Readable("certificate", files.certificate, problem) ||
        !Readable("key", files.key, problem)) {
        return false;
    }
    if (ProbeFile(files.key.c_str()).everyoneMayRead) {
        *problem = "key " + files.key +
                   " may be read by every user of this system: it is not used. Make it readable by "
                   "its owner alone (chmod 600, or 640 with the service's group)";
        return false;
    }
    if (SSL_CTX_use_certificate_chain_file(context, files.certificate.c_str()) != 1) {
        *problem = "certificate " + files.certificate + ": " + LibraryError();
        return false;
    }
    SSL_CTX_set_default_passwd_cb(context, NoPassPhrase);
    if (SSL_CTX_use_PrivateKey_file(context, files.key.c_str(), SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_check_private_key(context) == 1) {
        return true;
    }
    const unsigned long code = ERR_peek_last_error();
    if (code == 0 || ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH) {
        ERR_clear_error();
        *problem = "key " + files.key + " does not belong to certificate " + files.certificate;
    } else if (ERR_GET_REASON(code) == PEM_R_BAD_PASSWORD_READ) {
        ERR_clear_error();
        *problem = "key " + files.key + " is protected by a pass phrase: the service has nobody to ask it of";
    } else {
        *problem = "key " + files.key + ": " + LibraryError();
    }
    return false;
}

bool LoadPeerCa(SSL_CTX* context, const TlsFiles& files, bool server, std::string* problem) {
    if (!Readable("CA certificates", files.peerCa, problem)) return false;
    if (SSL_CTX_load_verify_file(context, files.peerCa.c_str()) != 1) {
        *problem = "CA certificates " + files.peerCa + ": " + LibraryError();
        return false;
    }
    if (server) {
        // Masters are told which authorities the service accepts.
        STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(files.peerCa.c_str());
        if (names != nullptr) SSL_CTX_set_client_CA_list(context, names);
    }
    if (files.crl.empty()) return true;
    if (!Readable("revocation list", files.crl, problem)) return false;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    if (lookup == nullptr ||
        X509_load_crl_file(lookup, files.crl.c_str(), X509_FILETYPE_PEM) <= 0) {
        *problem = "revocation list " + files.crl + ": " + LibraryError();
        return false;
    }
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    return true;
}

// The rules both sides share: TLS 1.2 at least, the ciphers, no compression, no
// renegotiation, the peer verified.
bool SetRules(SSL_CTX* context, const TlsFiles& files, std::string* problem) {
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                     SSL_OP_CIPHER_SERVER_PREFERENCE |
                                     SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    std::string ciphers = files.ciphers.empty() ? kDefaultCiphers : files.ciphers + kNeverCiphers;
    if (SSL_CTX_set_cipher_list(context, ciphers.c_str()) != 1) {
        ERR_clear_error();
        *problem = "ciphers \"" + files.ciphers + "\": no TLS 1.2 cipher this service allows";
        return false;
    }
    if (SSL_CTX_set1_groups_list(context, kGroups) != 1) {
        *problem = std::string("key exchange groups: ") + LibraryError();
        return false;
    }
    return true;
}

TlsContextHandle Load(const TlsFiles& files, bool server, std::string* problem) {
    ERR_clear_error();
    ContextPointer context(SSL_CTX_new(server ? TLS_server_method() : TLS_client_method()),
                           SSL_CTX_free);
    if (!context) {
        *problem = "the TLS library cannot start: " + LibraryError();
        return nullptr;
    }
    if (!SetRules(context.get(), files, problem) || !LoadOwnPair(context.get(), files, problem) ||
        !LoadPeerCa(context.get(), files, server, problem)) {
        return nullptr;
    }
    SSL_CTX_set_purpose(context.get(), server ? X509_PURPOSE_SSL_CLIENT : X509_PURPOSE_SSL_SERVER);
    if (server) {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                           nullptr);
        // Resumption by session ID on TLS 1.2 and by ticket naming a cached session on 1.3.
        SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_SERVER);
        SSL_CTX_set_session_id_context(context.get(), kSessionIdContext,
                                       sizeof(kSessionIdContext) - 1);
        SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);
        // A master resumes one connection at a time, and each resumption brings a new
        // ticket: one per handshake is one cached session, not two.
        SSL_CTX_set_num_tickets(context.get(), 1);
    } else {
        SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    }
    return std::make_shared<TlsContext>(context.release());
}

}  // namespace

TlsContextHandle LoadServerTls(const TlsFiles& files, std::string* problem) {
    if (files.certificate.empty() || files.key.empty()) {
        *problem = "the service's certificate and key are both needed";
        return nullptr;
    }
    return Load(files, true, problem);
}

TlsContextHandle LoadClientTls(const TlsFiles& files, std::string* problem) {
    return Load(files, false, problem);
}
