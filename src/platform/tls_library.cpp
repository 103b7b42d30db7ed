#include "platform/tls_library.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

std::string TlsLibraryVersion() {
    return OpenSSL_version(OPENSSL_VERSION);
}

bool TlsServerContextUsable() {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        return false;
    }
    SSL_CTX_free(context);
    return true;
}
