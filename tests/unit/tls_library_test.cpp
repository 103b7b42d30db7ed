#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "platform/tls_library.h"

// Both targets carry the same release line: natively Debian's, on Windows the one built
// from Debian's source package.
TEST(TlsLibrary, IsOpenSsl30) {
    const std::string version = TlsLibraryVersion();
    EXPECT_EQ(version.rfind("OpenSSL 3.0.", 0), 0u) << version;
}

// The generator seeds itself from the system (CryptGenRandom on Windows XP and later):
// two draws succeed and differ.
TEST(TlsLibrary, RandomBytesAreSeededAndFresh) {
    std::array<unsigned char, 32> first{};
    std::array<unsigned char, 32> second{};
    ASSERT_EQ(RAND_bytes(first.data(), static_cast<int>(first.size())), 1);
    ASSERT_EQ(RAND_bytes(second.data(), static_cast<int>(second.size())), 1);
    EXPECT_NE(first, second);
}

// A server context is made, and the library offers each suite, group and version floor
// the TLS listener relies on: a library built without one (no EC, no GCM, ...) fails here.
TEST(TlsLibrary, ServerContextOffersWhatTheListenerNeeds) {
    EXPECT_TRUE(TlsServerContextUsable());
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()),
                                                                &SSL_CTX_free);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION), 1);
    EXPECT_EQ(SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION), 1);
    for (const char* suite : {"ECDHE-RSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256",
                              "ECDHE-RSA-AES256-GCM-SHA384", "ECDHE-ECDSA-CHACHA20-POLY1305",
                              "ECDHE-RSA-AES128-SHA256"}) {
        EXPECT_EQ(SSL_CTX_set_cipher_list(context.get(), suite), 1) << suite;
    }
    for (const char* suite : {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384",
                              "TLS_CHACHA20_POLY1305_SHA256"}) {
        EXPECT_EQ(SSL_CTX_set_ciphersuites(context.get(), suite), 1) << suite;
    }
    for (const char* group : {"P-256", "X25519", "P-384"}) {
        EXPECT_EQ(SSL_CTX_set1_groups_list(context.get(), group), 1) << group;
    }
}

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using ContextPtr = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;

// A P-256 key and a self-signed certificate for it, valid from an hour ago for a day.
CertPtr SelfSigned(EVP_PKEY* key) {
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("tls-library-test"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key);
    if (X509_sign(cert.get(), key, EVP_sha256()) == 0) {
        return nullptr;
    }
    return cert;
}

// Drives both ends over a memory pair until both finished their handshake; false when
// either failed or they stalled.
bool ShakeHands(SSL* client, SSL* server) {
    bool clientDone = false;
    bool serverDone = false;
    for (int round = 0; round < 20 && !(clientDone && serverDone); ++round) {
        for (auto [ssl, done] : {std::pair{client, &clientDone}, std::pair{server, &serverDone}}) {
            if (*done) {
                continue;
            }
            const int rc = SSL_do_handshake(ssl);
            if (rc == 1) {
                *done = true;
            } else if (SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ) {
                return false;
            }
        }
    }
    return clientDone && serverDone;
}

struct HandshakeCase {
    int version;
    const char* tls12Suite;  // for TLS 1.2; TLS 1.3 takes its default suites
    const char* expectedCipher;
};

}  // namespace

// A whole handshake between a client and a server of this library, in memory: key
// exchange on P-256, an ECDSA certificate verified by the client, AES-GCM records both
// ways. On Windows this is the library built for XP (its assembler, its seed).
TEST(TlsLibrary, HandshakeAndRecordsInMemory) {
    KeyPtr key(EVP_EC_gen("P-256"));
    ASSERT_NE(key, nullptr);
    CertPtr cert = SelfSigned(key.get());
    ASSERT_NE(cert, nullptr);

    const HandshakeCase cases[] = {
        {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {TLS1_3_VERSION, nullptr, "TLS_AES_256_GCM_SHA384"},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.expectedCipher);
        ContextPtr serverContext(SSL_CTX_new(TLS_server_method()));
        ContextPtr clientContext(SSL_CTX_new(TLS_client_method()));
        ASSERT_TRUE(serverContext && clientContext);
        for (SSL_CTX* context : {serverContext.get(), clientContext.get()}) {
            SSL_CTX_set_min_proto_version(context, c.version);
            SSL_CTX_set_max_proto_version(context, c.version);
            if (c.tls12Suite != nullptr) {
                ASSERT_EQ(SSL_CTX_set_cipher_list(context, c.tls12Suite), 1);
            }
        }
        ASSERT_EQ(SSL_CTX_use_certificate(serverContext.get(), cert.get()), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey(serverContext.get(), key.get()), 1);
        ASSERT_EQ(X509_STORE_add_cert(SSL_CTX_get_cert_store(clientContext.get()), cert.get()), 1);
        SSL_CTX_set_verify(clientContext.get(), SSL_VERIFY_PEER, nullptr);

        SslPtr client(SSL_new(clientContext.get()));
        SslPtr server(SSL_new(serverContext.get()));
        ASSERT_TRUE(client && server);
        BIO* clientEnd = nullptr;
        BIO* serverEnd = nullptr;
        ASSERT_EQ(BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0), 1);
        SSL_set_bio(client.get(), clientEnd, clientEnd);
        SSL_set_bio(server.get(), serverEnd, serverEnd);
        SSL_set_connect_state(client.get());
        SSL_set_accept_state(server.get());

        ASSERT_TRUE(ShakeHands(client.get(), server.get()));
        EXPECT_EQ(SSL_get_verify_result(client.get()), X509_V_OK);
        EXPECT_EQ(SSL_version(client.get()), c.version);
        EXPECT_STREQ(SSL_get_cipher_name(client.get()), c.expectedCipher);

        // One record each way, read back whole.
        for (auto [from, to] : {std::pair{client.get(), server.get()}, std::pair{server.get(), client.get()}}) {
            const char message[] = "read holding registers";
            ASSERT_EQ(SSL_write(from, message, sizeof message), static_cast<int>(sizeof message));
            char got[64] = {};
            ASSERT_EQ(SSL_read(to, got, sizeof got), static_cast<int>(sizeof message));
            EXPECT_EQ(std::memcmp(got, message, sizeof message), 0);
        }
    }
}
