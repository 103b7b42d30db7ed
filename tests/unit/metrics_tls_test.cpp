// The metrics endpoint over HTTPS, on real loopback sockets with certificates made for
// the test: who is served and who is refused, clients that never finish (or trickle)
// their handshake beside a working scraper, and the files it refuses to start with.

#include "server/metrics_tls.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "debug_screen_probe.h"
#include "loopback_helpers.h"
#include "platform/file_probe.h"
#include "program/metrics_settings.h"
#include "quick_server.h"
#include "server/metrics_listener.h"
#include "settings_fixture.h"
#include "socket_exchange.h"
#include "test_certificates.h"

namespace {

using namespace std::chrono_literals;

struct TlsEndpoint {
    TlsEndpoint(const TlsFiles& files, std::chrono::milliseconds requestTimeout = 3000ms) {
        if (StartSockets() != 0) return;
        ServerConfig config = QuickServerConfig();
        config.metrics.port = FreePort();
        config.metrics.address = kLoopback;
        config.metrics.requestTimeout = requestTimeout;
        config.metrics.tls = files;
        server = std::make_unique<ServerState>(config);
        started = listener.Start(*server, &failure);
    }
    ~TlsEndpoint() { listener.Stop(); }

    SocketHandle Connect(int receiveTimeoutMs = 5000) const {
        SocketHandle socket = OpenTcpSocket();
        if (socket == 0) return 0;
        SetReceiveTimeout(socket, receiveTimeoutMs);
        if (ConnectSocket(socket, {kLoopback, server->config.metrics.port}) != 0) {
            CloseSocket(socket);
            return 0;
        }
        return socket;
    }

    std::unique_ptr<ServerState> server;
    MetricsListener listener;
    bool started = false;
    std::string failure;
};

TlsFiles EndpointFiles(const TestCertificates& made, bool clientCa) {
    TlsFiles files;
    files.certificate = made.service().certificate;
    files.key = made.service().key;
    if (clientCa) files.peerCa = made.ca();
    return files;
}

// A scraper's side of TLS: trusts the test CA for 127.0.0.1, shows mine (none when
// nullptr), speaks at most maxVersion (0: any) and offers only ciphers (TLS 1.2 and
// older; nullptr: the library's defaults).
class TlsClient {
  public:
    TlsClient(const TestCertificates& made, const CertificateFiles* mine, int maxVersion = 0,
              const char* ciphers = nullptr)
        : context_(SSL_CTX_new(TLS_client_method()), SSL_CTX_free) {
        SSL_CTX* context = context_.get();
        SSL_CTX_load_verify_locations(context, made.ca().c_str(), nullptr);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        if (mine != nullptr) {
            SSL_CTX_use_certificate_file(context, mine->certificate.c_str(), SSL_FILETYPE_PEM);
            SSL_CTX_use_PrivateKey_file(context, mine->key.c_str(), SSL_FILETYPE_PEM);
        }
        if (maxVersion != 0) {
            // An old protocol must be offered for the endpoint to refuse it: this side's
            // own floor and security level would refuse it first and prove nothing.
            SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(context, maxVersion);
            SSL_CTX_set_security_level(context, 0);
            SSL_CTX_set_cipher_list(context, ciphers != nullptr ? ciphers : "DEFAULT:@SECLEVEL=0");
        }
    }

    // Shakes hands on socket; the session, or nullptr with *reason.
    std::unique_ptr<SSL, decltype(&SSL_free)> Handshake(SocketHandle socket,
                                                        std::string* reason) const {
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_.get()), SSL_free);
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
        SSL_set_fd(ssl.get(), static_cast<int>(SystemSocketOf(socket)));
        ERR_clear_error();
        if (SSL_connect(ssl.get()) != 1) {
            *reason = ErrorText();
            ssl.reset();
        }
        return ssl;
    }

    // The whole reply to request over a new connection, until the endpoint closes or a
    // receive waited receiveTimeoutMs; "" when refused, with *reason.
    std::string Ask(const TlsEndpoint& endpoint, const std::string& request,
                    int receiveTimeoutMs = 5000, std::string* reason = nullptr) const {
        std::string ignored;
        if (reason == nullptr) reason = &ignored;
        SocketHandle socket = endpoint.Connect(receiveTimeoutMs);
        if (socket == 0) return "(no connection)";
        std::string reply;
        if (auto ssl = Handshake(socket, reason)) {
            SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
            char buffer[4096];
            int n;
            while ((n = SSL_read(ssl.get(), buffer, sizeof(buffer))) > 0)
                reply.append(buffer, static_cast<std::size_t>(n));
            if (reply.empty()) *reason = ErrorText();
        }
        CloseSocket(socket);
        return reply;
    }

  private:
    static std::string ErrorText() {
        char text[256] = "";
        unsigned long code = ERR_get_error();
        if (code != 0) ERR_error_string_n(code, text, sizeof(text));
        ERR_clear_error();
        return text;
    }
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context_;
};

std::string StatusLine(const std::string& reply) {
    if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 9) return reply.substr(0, 40);
    return reply.substr(9, reply.find("\r\n") - 9);
}

const char kScrape[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr int kScrapeDeadlineMs = 2000;  // shorter than the endpoints' request time here

TEST(RealTimeMetricsEndpointTls, ServesOnlyScrapersWithAVerifiedCertificate) {
    TestCertificates made;
    ASSERT_TRUE(made.made());
    TlsEndpoint endpoint(EndpointFiles(made, true));
    ASSERT_TRUE(endpoint.started) << endpoint.failure;
    struct Case {
        const char* name;
        const CertificateFiles* mine;
        int maxVersion;
        const char* ciphers;
        bool served;
        const char* reason;  // in the refused client's error, when given
    };
    const Case cases[] = {
        {"certificate of the CA", &made.client(), 0, nullptr, true, ""},
        {"certificate of the CA over TLS 1.2", &made.client(), TLS1_2_VERSION, nullptr, true, ""},
        {"TLS 1.2 with ChaCha20-Poly1305", &made.client(), TLS1_2_VERSION,
         "ECDHE-ECDSA-CHACHA20-POLY1305", true, ""},
        {"no certificate", nullptr, 0, nullptr, false, ""},
        {"another CA's certificate", &made.strangerClient(), 0, nullptr, false, ""},
        {"TLS 1.1", &made.client(), TLS1_1_VERSION, nullptr, false, "protocol version"},
        // Suites the service's ECDSA key could serve, refused by the endpoint's list alone.
        {"TLS 1.2 with CBC only", &made.client(), TLS1_2_VERSION,
         "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA", false, "handshake failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        const std::string reply =
            TlsClient(made, c.mine, c.maxVersion, c.ciphers).Ask(endpoint, kScrape, 5000, &reason);
        if (c.served) {
            EXPECT_EQ(StatusLine(reply), "200 OK") << reason;
            EXPECT_NE(reply.find("\nteskmod_build_info{version="), std::string::npos);
        } else {
            EXPECT_EQ(reply, "");
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        }
    }
}

TEST(RealTimeMetricsEndpointTls, PlainHttpOnTheHttpsPortGetsNoReply) {
    TestCertificates made;
    ASSERT_TRUE(made.made());
    TlsEndpoint endpoint(EndpointFiles(made, false));
    ASSERT_TRUE(endpoint.started) << endpoint.failure;
    SocketHandle socket = endpoint.Connect();
    ASSERT_NE(socket, 0u);
    ASSERT_TRUE(SendAll(socket, std::string(kScrape)));
    bool ended = false;
    const std::string reply = ReceiveUntilEnd(socket, 1 << 16, &ended);
    CloseSocket(socket);
    EXPECT_TRUE(ended);
    EXPECT_EQ(reply.find("HTTP/"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("teskmod_"), std::string::npos);
    // And a scraper over TLS is served: without a ClientCA, with or without a certificate.
    EXPECT_EQ(StatusLine(TlsClient(made, nullptr).Ask(endpoint, kScrape)), "200 OK");
    EXPECT_EQ(StatusLine(TlsClient(made, &made.client()).Ask(endpoint, kScrape)), "200 OK");
}

// Clients that connect and never finish their handshake, trickle it, or finish it and
// send no request hold none of the four workers: a scrape beside 4 or 40 of them is
// served before its deadline, which is shorter than the request time that bounds them.
TEST(RealTimeMetricsEndpointTls, UnfinishedHandshakesHoldNoWorker) {
    TestCertificates made;
    ASSERT_TRUE(made.made());
    TlsEndpoint endpoint(EndpointFiles(made, true));
    ASSERT_TRUE(endpoint.started) << endpoint.failure;
    const TlsClient scraper(made, &made.client());
    // A handshake record header announcing 16 KiB: the ClientHello then comes a byte at a time.
    const std::string helloRecord("\x16\x03\x01\x40\x00\x01", 6);
    enum class Stall { kSilent, kTrickledHello, kNoRequest };
    struct Case {
        const char* name;
        Stall stall;
        int clients;
    };
    const Case cases[] = {
        {"4 silent", Stall::kSilent, 4},
        {"40 silent", Stall::kSilent, 40},
        {"4 trickling their ClientHello", Stall::kTrickledHello, 4},
        {"40 trickling their ClientHello", Stall::kTrickledHello, 40},
        {"4 shaken hands, no request", Stall::kNoRequest, 4},
        {"40 shaken hands, no request", Stall::kNoRequest, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SocketHandle> stalled;
        std::vector<std::unique_ptr<SSL, decltype(&SSL_free)>> sessions;
        for (int i = 0; i < c.clients; ++i) {
            stalled.push_back(endpoint.Connect());
            ASSERT_NE(stalled.back(), 0u);
            if (c.stall == Stall::kTrickledHello) {
                ASSERT_TRUE(SendAll(stalled.back(), helloRecord));
            }
            if (c.stall == Stall::kNoRequest) {
                std::string reason;
                sessions.push_back(scraper.Handshake(stalled.back(), &reason));
                ASSERT_NE(sessions.back(), nullptr) << reason;
            }
        }
        {
            Dripper dripper(
                c.stall == Stall::kTrickledHello ? stalled : std::vector<SocketHandle>{}, "a");
            dripper.AwaitRounds(3);
            EXPECT_EQ(StatusLine(scraper.Ask(endpoint, kScrape, kScrapeDeadlineMs)), "200 OK");
        }
        sessions.clear();
        for (SocketHandle socket : stalled) CloseSocket(socket);
    }
}

// A refused handshake is traced once, with the client's address and OpenSSL's reason.
TEST(RealTimeMetricsEndpointTls, RefusedHandshakesAreTracedWithAddressAndReason) {
    TestCertificates made;
    ASSERT_TRUE(made.made());
    DebugScreenProbe viewer;
    ASSERT_TRUE(viewer.open());
    TlsEndpoint endpoint(EndpointFiles(made, true));
    ASSERT_TRUE(endpoint.started) << endpoint.failure;
    struct Case {
        const char* name;
        const CertificateFiles* mine;
        bool plainHttp;
        const char* reason;
    };
    const Case cases[] = {
        {"no certificate", nullptr, false, "certificate"},
        {"another CA's certificate", &made.strangerClient(), false, "certificate verify failed"},
        {"plain HTTP", nullptr, true, "http request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.newBlocks();
        if (c.plainHttp) {
            SocketHandle socket = endpoint.Connect();
            ASSERT_NE(socket, 0u);
            SendAll(socket, std::string(kScrape));
            EXPECT_TRUE(ClosedByPeer(socket));
            CloseSocket(socket);
        } else {
            EXPECT_EQ(TlsClient(made, c.mine).Ask(endpoint, kScrape), "");
        }
        int refusals = 0;
        std::string seen;
        for (int wait = 0; wait < 100 && refusals == 0; ++wait) {
            for (const std::string& block : viewer.newBlocks()) {
                const std::string text = block.c_str();
                seen += text;
                if (text.rfind("\r\n<metrics: TLS handshake with 127.0.0.1:", 0) != 0) continue;
                ++refusals;
                EXPECT_NE(text.find(" refused: "), std::string::npos) << text;
                EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            }
            if (refusals == 0) std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(refusals, 1) << seen;
    }
}

// A handshake not finished within the request time is closed.
TEST(RealTimeMetricsEndpointTls, UnfinishedHandshakeIsClosedAtTheRequestTime) {
    TestCertificates made;
    ASSERT_TRUE(made.made());
    TlsEndpoint endpoint(EndpointFiles(made, true), 400ms);
    ASSERT_TRUE(endpoint.started) << endpoint.failure;
    SocketHandle socket = endpoint.Connect();  // its receive waits up to 5 s
    ASSERT_NE(socket, 0u);
    ASSERT_TRUE(SendAll(socket, std::string("\x16\x03\x01\x40\x00\x01", 6)));
    EXPECT_TRUE(ClosedByPeer(socket));
    CloseSocket(socket);
}

// Files the endpoint will not start with: each says which file and why, never its
// content, and nothing listens.
TEST(RealTimeMetricsEndpointTls, RefusesFilesItCannotUse) {
    namespace fs = std::filesystem;
    TestCertificates made;
    ASSERT_TRUE(made.made());
    const std::string notPem = made.Path("not-pem.txt");
    std::ofstream(notPem) << "not a certificate\n";
    const std::string openKey = made.Path("open.key");
    fs::copy_file(made.service().key, openKey);
    fs::permissions(openKey, fs::perms::others_read, fs::perm_options::add);
    const bool everyoneMayRead = ProbeFile(openKey.c_str()).everyoneMayRead;
    // The service's key under a passphrase: none is asked for (a prompt would wait on a
    // terminal), so it cannot be loaded.
    const std::string lockedKey = made.Path("locked.key");
    {
        std::FILE* in = std::fopen(made.service().key.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        EVP_PKEY* key = PEM_read_PrivateKey(in, nullptr, nullptr, nullptr);
        std::fclose(in);
        std::FILE* out = std::fopen(lockedKey.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        unsigned char phrase[] = "passphrase";
        EXPECT_EQ(PEM_write_PrivateKey(out, key, EVP_aes_128_cbc(), phrase, 10, nullptr, nullptr), 1);
        std::fclose(out);
        EVP_PKEY_free(key);
        fs::permissions(lockedKey, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }
    struct Case {
        const char* name;
        std::string certificate, key, clientCa;
        const char* said;
    };
    const std::string cert = made.service().certificate, key = made.service().key;
    std::vector<Case> cases = {
        {"key without certificate", "", key, "", "need METRICS/Certificate"},
        {"ClientCA without certificate", "", "", made.ca(), "need METRICS/Certificate"},
        {"certificate without key", cert, "", "", "needs METRICS/Key"},
        {"certificate missing", made.Path("none.pem"), key, "", "METRICS/Certificate"},
        {"key is a folder", cert, made.Path(""), "", "a folder"},
        {"certificate not PEM", notPem, key, "", "METRICS/Certificate"},
        {"key not PEM", cert, notPem, "", "METRICS/Key"},
        {"key of another certificate", cert, made.client().key, "", "not the key of"},
        {"key with a passphrase", cert, lockedKey, "", "without a passphrase"},
        {"ClientCA not PEM", cert, key, notPem, "METRICS/ClientCA"},
    };
    if (everyoneMayRead)
        cases.push_back({"key every user may read", cert, openKey, "", "every user may read"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsFiles files;
        files.certificate = c.certificate;
        files.key = c.key;
        files.peerCa = c.clientCa;
        TlsEndpoint endpoint(files);
        EXPECT_FALSE(endpoint.started);
        EXPECT_NE(endpoint.failure.find(c.said), std::string::npos) << endpoint.failure;
        EXPECT_EQ(endpoint.failure.find("-----BEGIN"), std::string::npos) << endpoint.failure;
        EXPECT_EQ(endpoint.Connect(), 0u);
    }
}

// The file keys lie beside the settings file unless absolute; a path too long to be
// read whole keeps the endpoint off.
TEST(MetricsSettings, CertificateKeyAndClientCaFiles) {
    const std::string longPath(5000, 'a');
    struct Case {
        std::string body;
        std::string certificate, key, clientCa;  // relative: beside the settings file
        bool on;
    };
    const Case cases[] = {
        {"Port=9561\n", "", "", "", true},
        {"Port=9561\nCertificate=tls/server.pem\nKey=/etc/teskmod/tls/"
         "server.key\nClientCA=ca.pem\n",
         "tls/server.pem", "/etc/teskmod/tls/server.key", "ca.pem", true},
        {"Port=9561\nCertificate=" + longPath + "\nKey=k.key\n", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        SettingsFixtureFile settings("[METRICS]\n" + c.body);
        const std::string path = settings.path();
        const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
        const auto beside = [&](const std::string& path) {
            return path.empty() || path[0] == '/' ? path : folder + path;
        };
        MetricsConfig config;
        ReadMetricsSettings(settings.path(), config);
        EXPECT_EQ(config.port != 0, c.on);
        if (!c.on) continue;
        EXPECT_EQ(config.tls.certificate, beside(c.certificate));
        EXPECT_EQ(config.tls.key, beside(c.key));
        EXPECT_EQ(config.tls.peerCa, beside(c.clientCa));
    }
}

}  // namespace
