#pragma once

// What a TlsContextHandle holds: one OpenSSL context. Only the TLS stream's own files see it.

#include <openssl/ssl.h>

#include "platform/tls_stream.h"

class TlsContext {
public:
    explicit TlsContext(SSL_CTX* context) : context_(context) {}
    ~TlsContext() { SSL_CTX_free(context_); }
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;
    SSL_CTX* Get() const { return context_; }

private:
    SSL_CTX* context_;
};
