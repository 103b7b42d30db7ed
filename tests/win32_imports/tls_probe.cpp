// Pulls into one Windows program every part of the TLS library that the service's TLS
// listener and the tools use (server and client contexts, PEM certificates, keys, CA
// lists and revocation lists, the handshake state machines), so that check_imports.sh
// checks the library's imports whatever the other programs link of it yet.
//   tls_probe.exe [CERTIFICATE KEY CA [CRL]]
// Prints the library's version and whether a server context is made; with files, whether
// they load. Exit status 0 when everything asked for worked.
#include <cstdio>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "platform/tls_library.h"

namespace {

bool LoadFiles(SSL_CTX* context, int argc, char** argv) {
    bool ok = SSL_CTX_use_certificate_chain_file(context, argv[1]) == 1 &&
              SSL_CTX_use_PrivateKey_file(context, argv[2], SSL_FILETYPE_PEM) == 1 &&
              SSL_CTX_check_private_key(context) == 1 &&
              SSL_CTX_load_verify_locations(context, argv[3], nullptr) == 1;
    if (ok && argc > 4) {
        X509_STORE* store = SSL_CTX_get_cert_store(context);
        ok = X509_STORE_load_file(store, argv[4]) == 1 &&
             X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK) == 1;
    }
    if (!ok) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof text);
        std::printf("files: %s\n", text);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%s\n", TlsLibraryVersion().c_str());
    SSL_CTX* server = SSL_CTX_new(TLS_server_method());
    SSL_CTX* client = SSL_CTX_new(TLS_client_method());
    bool ok = server != nullptr && client != nullptr && TlsServerContextUsable();
    std::printf("contexts: %s\n", ok ? "made" : "refused");
    if (ok && argc >= 4) {
        SSL_CTX_set_verify(server, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        ok = LoadFiles(server, argc, argv);
        std::printf("files: %s\n", ok ? "loaded" : "refused");
    }
    SSL_CTX_free(client);
    SSL_CTX_free(server);
    return ok ? 0 : 1;
}
