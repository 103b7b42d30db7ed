#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <array>
#include <memory>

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
