// Linux's part of the TLS stream: a key file every user may read is refused, as ssh
// refuses such keys (one its group may read is the packaged setup and loads), and a
// shut-down from another thread wakes a stream that waits, as it wakes a plain session.
// The certificates are made by tests/tls/make_certificates.sh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "loopback_helpers.h"
#include "platform/owned_socket.h"
#include "platform/tls_stream.h"

namespace {

class TlsLinux : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = (std::filesystem::temp_directory_path() / ("tesk_tls_linux_" + std::to_string(getpid()))).string();
        const std::string script = std::string(TESKMOD_FIXTURES) + "../tls/make_certificates.sh";
        made_ = std::system(("bash '" + script + "' '" + folder_ + "' >/dev/null 2>&1").c_str()) == 0;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    void SetUp() override { ASSERT_TRUE(made_); }
    static TlsFiles Files() { return {folder_ + "/server.pem", folder_ + "/server.key", folder_ + "/ca.pem", "", ""}; }
    static inline std::string folder_;
    static inline bool made_ = false;
};

TEST_F(TlsLinux, AKeyEveryUserMayReadIsRefused) {
    struct Case {
        mode_t mode;
        bool loads;
    } cases[] = {{0600, true}, {0640, true}, {0644, false}, {0604, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(chmod((folder_ + "/server.key").c_str(), c.mode), 0);
        std::string problem;
        EXPECT_EQ(LoadServerTls(Files(), &problem) != nullptr, c.loads) << std::oct << c.mode << ": " << problem;
        if (!c.loads) {
            EXPECT_NE(problem.find("may be read by every user"), std::string::npos) << problem;
        }
    }
    chmod((folder_ + "/server.key").c_str(), 0600);
}

TEST_F(TlsLinux, AShutdownFromAnotherThreadWakesAWaitingStream) {
    std::string problem;
    TlsContextHandle context = LoadServerTls(Files(), &problem);
    ASSERT_NE(context, nullptr) << problem;
    Ipv4Endpoint bound{};
    OwnedSocket listener(ListenOnLoopback(1, &bound));
    OwnedSocket silent(OpenTcpSocket());
    ASSERT_EQ(ConnectSocket(silent.Get(), {kLoopback, bound.port}), 0);
    OwnedSocket link(AcceptWithin(listener.Get(), 5000, 5000));
    auto stream = TlsStream::Begin(context, link.Get(), true, "");
    std::string reason;
    // The master stays and sends nothing: only the shut-down can end these.
    std::thread watchdog([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ShutdownSocket(link.Get());
    });
    EXPECT_EQ(stream->Handshake(20000, &reason), -1);
    watchdog.join();
    EXPECT_EQ(stream->WaitReadable(20000), 1);
}

}  // namespace
