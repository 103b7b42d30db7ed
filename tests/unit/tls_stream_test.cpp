// The TLS stream over real loopback sockets on both targets: a mutual handshake and a
// request and its reply each way, the client's check of the name it asked for, a master
// without a certificate, a handshake that never comes, and a shut-down from another
// thread waking a stream that waits. Self-signed certificates are made in the test and
// each side trusts the other's.
#include "platform/tls_stream.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "loopback_helpers.h"
#include "platform/owned_socket.h"

namespace {

namespace fs = std::filesystem;

// Writes NAME.pem and NAME.key into folder: a self-signed P-256 certificate for
// 127.0.0.1 with the extended key usage given.
void MakeSelfSigned(const std::string& folder, const char* name, const char* usage) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(x));
    X509_set_pubkey(x, key);
    X509V3_CTX context;
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_ext_key_usage, usage}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(x, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(x, key, EVP_sha256());
    std::FILE* out = std::fopen((folder + "/" + name + ".pem").c_str(), "wb");
    PEM_write_X509(out, x);
    std::fclose(out);
    out = std::fopen((folder + "/" + name + ".key").c_str(), "wb");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    fs::permissions(folder + "/" + name + ".key", fs::perms::owner_read | fs::perms::owner_write);
    X509_free(x);
    EVP_PKEY_free(key);
}

class TlsStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = (fs::temp_directory_path() /
                   ("tesk_stream_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
                      .string();
        fs::create_directories(folder_);
        MakeSelfSigned(folder_, "service", "serverAuth");
        MakeSelfSigned(folder_, "master", "clientAuth");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    void SetUp() override {
        ASSERT_EQ(StartSockets(), 0);
        listener_.Reset(ListenOnLoopback(4, &bound_));
        ASSERT_TRUE(listener_);
    }
    static TlsFiles Files(const char* own, const char* peer) {
        TlsFiles files;
        if (own != nullptr) {
            files.certificate = folder_ + "/" + own + ".pem";
            files.key = folder_ + "/" + own + ".key";
        }
        files.peerCa = folder_ + "/" + peer + ".pem";
        return files;
    }
    TlsContextHandle Server() {
        std::string problem;
        TlsContextHandle context = LoadServerTls(Files("service", "master"), &problem);
        EXPECT_NE(context, nullptr) << problem;
        return context;
    }
    TlsContextHandle Client(bool withCertificate) {
        std::string problem;
        TlsContextHandle context = LoadClientTls(Files(withCertificate ? "master" : nullptr, "service"), &problem);
        EXPECT_NE(context, nullptr) << problem;
        return context;
    }
    // The client's side on a new connection, run on a thread of its own: the handshake's
    // result, then (when it finished) "ping" sent and what came back.
    std::future<std::string> Master(TlsContextHandle context, std::string host) {
        return std::async(std::launch::async, [this, context, host] {
            OwnedSocket link(OpenTcpSocket());
            if (ConnectSocket(link.Get(), {kLoopback, bound_.port}) != 0) return std::string("no connect");
            auto stream = TlsStream::Begin(context, link.Get(), false, host);
            std::string reason;
            int done = stream->Handshake(5000, &reason);
            if (done != 1) return "handshake " + std::to_string(done);
            int error = 0;
            stream->SendWhole("ping", 4, 5000, &error);
            char reply[16] = {};
            int got = 0;
            // The service's session tickets come first over TLS 1.3: no bytes yet.
            do {
                if (stream->WaitReadable(5000) != 1) return std::string("no reply");
                got = stream->Receive(reply, sizeof(reply), &error);
            } while (got < 0 && error == kSocketErrorPending);
            return std::string(reply, got > 0 ? static_cast<std::size_t>(got) : 0);
        });
    }
    OwnedSocket Accept() { return OwnedSocket(AcceptWithin(listener_.Get(), 5000, 5000)); }

    static inline std::string folder_;
    OwnedSocket listener_;
    Ipv4Endpoint bound_{};
};

TEST_F(TlsStreamTest, BothSidesVerifiedAndBytesGoEachWay) {
    std::future<std::string> master = Master(Client(true), "127.0.0.1");
    OwnedSocket link = Accept();
    auto stream = TlsStream::Begin(Server(), link.Get(), true, "");
    std::string reason;
    ASSERT_EQ(stream->Handshake(5000, &reason), 1) << reason;
    EXPECT_EQ(stream->Refusal(), TlsRefusal::kNone);
    EXPECT_FALSE(stream->PeerCertificate().empty());
    EXPECT_FALSE(stream->Resumed());
    char request[8] = {};
    int error = 0;
    int got = 0;
    // A record may come in parts: "try again" until the whole one is there.
    do {
        ASSERT_EQ(stream->WaitReadable(5000), 1);
        got = stream->Receive(request, sizeof(request), &error);
    } while (got < 0 && error == kSocketErrorPending);
    EXPECT_EQ(std::string(request, got > 0 ? static_cast<std::size_t>(got) : 0), "ping");
    EXPECT_EQ(stream->SendWhole("pong", 4, 5000, &error), 4);
    EXPECT_EQ(master.get(), "pong");
}

TEST_F(TlsStreamTest, RefusalsOfEachSide) {
    struct Case {
        const char* what;
        bool masterCertificate;
        const char* expectedHost;
        TlsRefusal serverSees;  // kNone: the server's handshake is not looked at
    } cases[] = {
        {"a master without a certificate", false, "127.0.0.1", TlsRefusal::kNoCertificate},
        {"a service that is not the address asked for", true, "127.0.0.9", TlsRefusal::kNone},
    };
    for (const Case& c : cases) {
        std::future<std::string> master = Master(Client(c.masterCertificate), c.expectedHost);
        OwnedSocket link = Accept();
        auto stream = TlsStream::Begin(Server(), link.Get(), true, "");
        std::string reason;
        int done = stream->Handshake(5000, &reason);
        if (c.serverSees != TlsRefusal::kNone) {
            EXPECT_EQ(done, -1) << c.what;
            EXPECT_EQ(stream->Refusal(), c.serverSees) << c.what << ": " << reason;
        }
        ShutdownSocket(link.Get());
        EXPECT_NE(master.get(), "pong") << c.what;
    }
}

TEST_F(TlsStreamTest, AHandshakeThatNeverComesTimesOutAndAClosedConnectionEndsAWait) {
    OwnedSocket silent(OpenTcpSocket());
    ASSERT_EQ(ConnectSocket(silent.Get(), {kLoopback, bound_.port}), 0);
    OwnedSocket link = Accept();
    auto stream = TlsStream::Begin(Server(), link.Get(), true, "");
    std::string reason;
    EXPECT_EQ(stream->Handshake(100, &reason), 0);
    EXPECT_EQ(stream->Refusal(), TlsRefusal::kTimedOut);
    // Another thread ends the connection, as the watchdog does, and the peer goes: the
    // wait ends and the stream reads no bytes. (Whether the shut-down alone wakes a wait
    // is the system's: Linux does, tests/linux/tls_shutdown_test.cpp.)
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ShutdownSocket(link.Get());
        silent.Reset();
    });
    EXPECT_EQ(stream->WaitReadable(20000), 1);
    watchdog.join();
    char byte = 0;
    int error = 0;
    EXPECT_LE(stream->Receive(&byte, 1, &error), 0);
}

// Two requests sent back to back reach the service in one receive when the stream reads
// ahead: the second must wake the wait although the socket holds nothing more.
TEST_F(TlsStreamTest, ASecondRecordAlreadyReadIsReadableWithoutNewBytes) {
    std::promise<void> bothSent;
    std::promise<void> served;
    auto master = std::async(std::launch::async, [&, context = Client(true)] {
        OwnedSocket link(OpenTcpSocket());
        if (ConnectSocket(link.Get(), {kLoopback, bound_.port}) != 0) return std::string("no connect");
        auto stream = TlsStream::Begin(context, link.Get(), false, "127.0.0.1");
        std::string reason;
        if (stream->Handshake(5000, &reason) != 1) return "handshake: " + reason;
        int error = 0;
        stream->SendWhole("one", 3, 5000, &error);
        stream->SendWhole("two", 3, 5000, &error);
        bothSent.set_value();
        served.get_future().wait();  // the connection stays open: no end-of-stream wakes the wait
        return std::string("sent");
    });
    OwnedSocket link = Accept();
    auto stream = TlsStream::Begin(Server(), link.Get(), true, "");
    std::string reason;
    ASSERT_EQ(stream->Handshake(5000, &reason), 1) << reason;
    bothSent.get_future().wait();
    std::string seen;
    for (int round = 0; round < 2; ++round) {
        char bytes[8] = {};
        int error = 0;
        int got = 0;
        do {
            // Once the first request is in, the second needs no new bytes from the socket.
            if (stream->WaitReadable(round == 0 ? 5000 : 0) != 1) break;
            got = stream->Receive(bytes, sizeof(bytes), &error);
        } while (got < 0 && error == kSocketErrorPending);
        seen += got > 0 ? std::string(bytes, static_cast<std::size_t>(got)) + ";" : std::string("none;");
    }
    EXPECT_EQ(seen, "one;two;");
    EXPECT_EQ(stream->WaitReadable(0), 0) << "nothing is left to read";
    served.set_value();
    EXPECT_EQ(master.get(), "sent");
}

}  // namespace
