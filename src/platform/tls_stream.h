#pragma once

// TLS over a connected TCP socket (OpenSSL 3.0 on both targets), with the deadlines the
// server and the tools keep. The socket stays the caller's: a stream never closes it,
// and a shut-down from another thread wakes a stream waiting on it, as it wakes a plain
// session. Only one thread does I/O on a stream at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"

// The PEM files of one side, each path as given (the caller resolves relative ones).
struct TlsFiles {
    std::string certificate;  // our certificate and its chain
    std::string key;          // its private key
    std::string peerCa;       // the CA certificates that sign the peer's certificate
    std::string crl;          // optional revocation list of the peer's CA ("" : none)
    std::string ciphers;      // TLS 1.2 cipher list ("": forward secrecy and AEAD only)
};

// One loaded set of certificates and rules (an SSL_CTX); held by every stream begun
// with it, so a set replaced while sessions run stays alive until they end.
class TlsContext;
using TlsContextHandle = std::shared_ptr<TlsContext>;

// Loads the server side: TLS 1.2 at least, the peer's certificate required and verified
// against peerCa (and crl), renegotiation refused, resumption kept. nullptr, with
// *problem saying which file and why in words fit for an operator (never a secret),
// when a file is missing, unreadable, not PEM, a key that does not match, or a key
// file every user may read (Linux).
TlsContextHandle LoadServerTls(const TlsFiles& files, std::string* problem);
// Loads the client side (the tools): verifies the server against peerCa; certificate
// and key are what it shows the server.
TlsContextHandle LoadClientTls(const TlsFiles& files, std::string* problem);

// Why a handshake was refused, for the trace and the counters.
enum class TlsRefusal {
    kNone,
    kNoCertificate,  // the peer sent none
    kUntrusted,      // its chain does not lead to peerCa
    kExpired,        // out of its validity (expired or not yet valid)
    kRevoked,        // on the revocation list
    kKeyUsage,       // not meant for this use (key usage, extended key usage)
    kProtocol,       // a TLS version below 1.2, or no cipher in common
    kTimedOut,       // not finished within its deadline
    kOther,          // closed by the peer, or another failure
};
constexpr int kTlsRefusals = static_cast<int>(TlsRefusal::kOther) + 1;
// A short name for the counters ("no_certificate", ...).
const char* TlsRefusalName(TlsRefusal refusal);

class TlsStream {
public:
    // A stream on socket, not yet shaken hands. expectedHost: for a client, the address
    // or name the server's certificate must name ("" on the server side).
    static std::unique_ptr<TlsStream> Begin(const TlsContextHandle& context, SocketHandle socket,
                                            bool server, const std::string& expectedHost);
    virtual ~TlsStream() = default;

    // Shakes hands within timeoutMs: 1 done, 0 timed out, -1 refused or failed, with
    // *reason in words for the trace (never a secret).
    virtual int Handshake(int timeoutMs, std::string* reason) = 0;
    // The socket is made non-blocking for the stream's life: the stream's calls do their
    // own waits. Receive returns -1 with kSocketErrorPending when what came holds no whole
    // record yet (wait again).
    // As WaitForReadable on the socket, but 1 at once while decrypted bytes wait.
    virtual int WaitReadable(int timeoutMs) = 0;
    // As ReceiveSocket: the byte count, 0 when the peer closed, -1 with *error set.
    virtual int Receive(void* buffer, std::size_t size, int* error) = 0;
    // As SendWhole on the socket: all size bytes within timeoutMs in all.
    virtual int SendWhole(const void* data, std::size_t size, int timeoutMs, int* error) = 0;
    // Why the latest Handshake did not finish (kNone after one that did).
    virtual TlsRefusal Refusal() const = 0;
    // The peer's certificate, DER, after a handshake (a resumed one too); empty: none.
    virtual std::vector<std::uint8_t> PeerCertificate() const = 0;
    // Whether the handshake resumed an earlier session.
    virtual bool Resumed() const = 0;
    // Sends close_notify, without waiting for the peer's.
    virtual void Close() = 0;
};
