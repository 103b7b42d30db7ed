#include "platform/tls_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>

#include "platform/deadline.h"
#include "platform/openssl_context.h"
#include "platform/socket.h"

namespace {

// A BIO over the platform's own socket calls: its sends never raise a signal, and a
// send or receive that would wait asks the stream to wait instead.
struct SocketBio {
    SocketHandle socket = 0;
    int error = 0;  // of the latest send or receive that failed for good (0: none)
};

bool NotNow(int error) { return error == kSocketErrorPending || error == kSocketErrorWouldBlock; }

int BioWrite(BIO* bio, const char* data, int size) {
    auto* own = static_cast<SocketBio*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    int error = 0;
    int n = SendSocket(own->socket, data, static_cast<std::size_t>(size), &error);
    if (n < 0 && NotNow(error)) {
        BIO_set_retry_write(bio);
    } else if (n < 0) {
        own->error = error;
    }
    return n;
}

int BioRead(BIO* bio, char* buffer, int size) {
    auto* own = static_cast<SocketBio*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    int error = 0;
    int n = ReceiveSocket(own->socket, buffer, static_cast<std::size_t>(size), &error);
    if (n < 0 && NotNow(error)) {
        BIO_set_retry_read(bio);
    } else if (n < 0) {
        own->error = error;
    }
    return n;
}

long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
    BIO_set_data(bio, new SocketBio());
    BIO_set_init(bio, 1);
    return 1;
}

int BioDestroy(BIO* bio) {
    delete static_cast<SocketBio*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

// Made once, the first time a stream begins, and kept for the life of the process.
const BIO_METHOD* SocketBioMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "TESKMod socket");
        BIO_meth_set_write(made, BioWrite);
        BIO_meth_set_read(made, BioRead);
        BIO_meth_set_ctrl(made, BioControl);
        BIO_meth_set_create(made, BioCreate);
        BIO_meth_set_destroy(made, BioDestroy);
        return made;
    }();
    return method;
}

// What a failed verification of the peer's chain means for the counters.
TlsRefusal RefusalOfVerify(long result) {
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return TlsRefusal::kExpired;
        case X509_V_ERR_CERT_REVOKED:
            return TlsRefusal::kRevoked;
        case X509_V_ERR_INVALID_PURPOSE:
        case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
            return TlsRefusal::kKeyUsage;
        default:
            return TlsRefusal::kUntrusted;
    }
}

// What a handshake error of the library (not of the chain) means.
TlsRefusal RefusalOfError(unsigned long code) {
    if (ERR_GET_LIB(code) != ERR_LIB_SSL) return TlsRefusal::kOther;
    switch (ERR_GET_REASON(code)) {
        case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
        case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
            return TlsRefusal::kNoCertificate;
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_VERSION_TOO_LOW:
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        case SSL_R_NO_SHARED_CIPHER:
        case SSL_R_NO_CIPHERS_AVAILABLE:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
            return TlsRefusal::kProtocol;
        default:
            return TlsRefusal::kOther;
    }
}

class OpenSslStream final : public TlsStream {
public:
    OpenSslStream(TlsContextHandle context, SSL* ssl, SocketHandle socket)
        : context_(std::move(context)), ssl_(ssl), socket_(socket) {}
    ~OpenSslStream() override { SSL_free(ssl_); }

    int Handshake(int timeoutMs, std::string* reason) override {
        const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        refusal_ = TlsRefusal::kNone;
        for (;;) {
            ERR_clear_error();
            int rc = SSL_do_handshake(ssl_);
            if (rc == 1) return 1;
            int wait = Await(SSL_get_error(ssl_, rc), MillisecondsUntil(deadline));
            if (wait == 1) continue;
            if (wait == 0) {
                refusal_ = TlsRefusal::kTimedOut;
                *reason = "handshake not finished in time";
                return 0;
            }
            *reason = Failure(rc);
            return -1;
        }
    }

    // Read-ahead takes whatever the socket holds in one receive, so records already read
    // (a second request of a burst, the first request behind the handshake) are no longer
    // in the socket: they count as readable until a receive found them incomplete.
    int WaitReadable(int timeoutMs) override {
        if (SSL_pending(ssl_) > 0 || (!starved_ && SSL_has_pending(ssl_) == 1)) return 1;
        return WaitForReadable(socket_, timeoutMs);
    }

    int Receive(void* buffer, std::size_t size, int* error) override {
        ERR_clear_error();
        int n = SSL_read(ssl_, buffer, static_cast<int>(size));
        starved_ = false;
        if (n > 0) return n;
        int code = SSL_get_error(ssl_, n);
        // The socket is empty and what is held is no whole record: wait on the socket.
        starved_ = code == SSL_ERROR_WANT_READ;
        if (code == SSL_ERROR_ZERO_RETURN) return 0;
        // A failed socket call gives its own code; anything else (a record that does not
        // verify, an alert) ends the session as an aborted receive.
        const int failed = SocketError();
        *error = code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE ? kSocketErrorPending
                 : failed != 0                                               ? failed
                                                                             : kSocketErrorAborted;
        ERR_clear_error();
        return -1;
    }

    int SendWhole(const void* data, std::size_t size, int timeoutMs, int* error) override {
        const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const char* bytes = static_cast<const char*>(data);
        std::size_t sent = 0;
        while (sent < size) {
            ERR_clear_error();
            int n = SSL_write(ssl_, bytes + sent, static_cast<int>(size - sent));
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            int wait = Await(SSL_get_error(ssl_, n), timeoutMs < 0 ? -1 : MillisecondsUntil(deadline));
            if (wait == 1) continue;
            const int failed = SocketError();
            *error = wait == 0 ? kSocketErrorTimedOut : failed != 0 ? failed : kSocketErrorAborted;
            ERR_clear_error();
            break;
        }
        return static_cast<int>(sent);
    }

    TlsRefusal Refusal() const override { return refusal_; }

    std::vector<std::uint8_t> PeerCertificate() const override {
        X509* peer = SSL_get0_peer_certificate(ssl_);
        int length = peer != nullptr ? i2d_X509(peer, nullptr) : 0;
        if (length <= 0) return {};
        std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
        unsigned char* out = der.data();
        i2d_X509(peer, &out);
        return der;
    }

    bool Resumed() const override { return SSL_session_reused(ssl_) == 1; }

    void Close() override {
        ERR_clear_error();
        if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
        ERR_clear_error();
    }

private:
    // The code of the socket call that failed for good, and forgets it.
    int SocketError() {
        auto* own = static_cast<SocketBio*>(BIO_get_data(SSL_get_rbio(ssl_)));
        int code = own->error;
        own->error = 0;
        return code;
    }

    // Waits for what the library asked for: 1 ready (try again), 0 the time ran out,
    // -1 the call failed for another reason, or the wait did.
    int Await(int code, int timeoutMs) {
        if (code == SSL_ERROR_WANT_READ) return WaitForReadable(socket_, timeoutMs);
        if (code == SSL_ERROR_WANT_WRITE) return WaitForWritable(socket_, timeoutMs);
        return -1;
    }

    // Why a handshake failed, in words; sets refusal_.
    std::string Failure(int rc) {
        long verify = SSL_get_verify_result(ssl_);
        unsigned long code = ERR_peek_error();
        ERR_clear_error();
        if (verify != X509_V_OK) {
            refusal_ = RefusalOfVerify(verify);
            return X509_verify_cert_error_string(verify);
        }
        if (code == 0) {
            refusal_ = TlsRefusal::kOther;
            return rc == 0 ? "closed by the peer" : "connection failed";
        }
        refusal_ = RefusalOfError(code);
        const char* words = ERR_reason_error_string(code);
        return words != nullptr ? words : "handshake failed";
    }

    TlsContextHandle context_;  // kept while the stream lives
    SSL* ssl_;
    SocketHandle socket_;
    TlsRefusal refusal_ = TlsRefusal::kNone;
    bool starved_ = false;  // the latest receive wanted bytes the socket did not have
};

bool IsAddress(const std::string& host) {
    std::uint32_t address = 0;
    return ParseIpv4(host.c_str(), &address);
}

}  // namespace

const char* TlsRefusalName(TlsRefusal refusal) {
    static const char* const kNames[kTlsRefusals] = {
        "none",    "no_certificate", "untrusted", "expired",   "revoked",
        "key_usage", "protocol",     "timeout",   "other",
    };
    return kNames[static_cast<int>(refusal)];
}

std::unique_ptr<TlsStream> TlsStream::Begin(const TlsContextHandle& context, SocketHandle socket, bool server,
                                            const std::string& expectedHost) {
    if (!context || SetNonBlocking(socket, true) != 0) return nullptr;
    // A record is often several sends (a handshake's flight, session tickets before a
    // reply): without this the later ones wait for the peer's delayed acknowledgement.
    SetNoDelay(socket);
    SSL* ssl = SSL_new(context->Get());
    BIO* bio = ssl != nullptr ? BIO_new(SocketBioMethod()) : nullptr;
    if (bio == nullptr) {
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    static_cast<SocketBio*>(BIO_get_data(bio))->socket = socket;
    SSL_set_bio(ssl, bio, bio);
    // One receive takes a record's header and body, and any record behind it.
    SSL_set_read_ahead(ssl, 1);
    if (server) {
        SSL_set_accept_state(ssl);
    } else {
        SSL_set_connect_state(ssl);
        if (IsAddress(expectedHost)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), expectedHost.c_str());
        } else if (!expectedHost.empty()) {
            SSL_set_tlsext_host_name(ssl, expectedHost.c_str());
            SSL_set1_host(ssl, expectedHost.c_str());
        }
    }
    return std::make_unique<OpenSslStream>(context, ssl, socket);
}
