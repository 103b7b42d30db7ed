// The real executable when another program holds its port: it never serves on another
// port, says why, and ends; a taken UDP port only waits.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "polling.h"
#include "server_under_test.h"
#include "tool_command.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Another program's socket on a port, on every local address, as a program that got
// there first holds it.
class HeldPort {
public:
    HeldPort(bool tcp, std::uint16_t port) {
        socket_ = tcp ? OpenTcpSocket() : OpenUdpSocket();
        if (socket_ != 0) KeepFromChildren(socket_);
        held_ = socket_ != 0 && BindSocket(socket_, {0, port}) == 0 &&
                (!tcp || ListenSocket(socket_, 1) == 0);
    }
    ~HeldPort() { Release(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    bool held() const { return held_; }
    void Release() {
        if (socket_ != 0) CloseSocket(socket_);
        socket_ = 0;
    }

private:
    SocketHandle socket_ = 0;
    bool held_ = false;
};

// Line ends as "\n" on both targets.
std::string Plain(const std::string& text) {
    std::string plain;
    for (char c : text) {
        if (c != '\r') plain += c;
    }
    return plain;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return Plain(text.str());
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string PortSettings(std::uint16_t port) { return "[SYSTEM]\nPort=" + std::to_string(port) + "\n"; }

TEST(ListenFailureProcess, TakenTcpPortEndsTheServerWithTheReason) {
    ASSERT_EQ(StartSockets(), 0);
    const std::string reason = "cannot listen on TCP port %PORT%: " + SocketErrorText(kSocketErrorAddressInUse);
    struct Case {
        const char* what;
        bool udpHeldToo;
        bool withLogFile;
    };
    const Case cases[] = {
        {"the TCP port held, a log file given", false, true},
        {"both ports held, no log file", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t port = FreePort();
        HeldPort tcp(true, port);
        HeldPort udp(false, port);
        ASSERT_TRUE(tcp.held());
        if (!c.udpHeldToo) udp.Release();
        ASSERT_TRUE(udp.held() || !c.udpHeldToo);

        std::string settings = PortSettings(port);
        ServerUnderTest server(settings.c_str());
        const std::string log = (fs::path(server.folder()) / "start.log").string();
        std::vector<std::string> args = {"-S"};
        if (c.withLogFile) args = {"-l", log, "-S"};
        int exitCode = -1;
        ASSERT_TRUE(server.RunToEnd(args, 30000, &exitCode)) << "it kept running";

        std::string expected = reason;
        expected.replace(expected.find("%PORT%"), 6, std::to_string(port));
        const std::string output = Plain(server.Output());
        EXPECT_EQ(exitCode, kSocketErrorAddressInUse);
        EXPECT_EQ(Count(output, expected + "\n"), 1u) << output;
        EXPECT_EQ(Count(output, "cannot listen"), 1u) << output;
        // It started nothing that could answer or announce a server that is not there.
        EXPECT_EQ(output.find("Create "), std::string::npos) << output;
        if (c.withLogFile) {
            EXPECT_NE(ReadFile(log).find(" " + expected + "\n"), std::string::npos) << ReadFile(log);
        }
    }
}

TEST(ListenFailureProcess, TakenUdpPortKeepsTcpServedAndDiscoveryWaitsForThePort) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    HeldPort udp(false, port);
    ASSERT_TRUE(udp.held());
    std::string settings = PortSettings(port);
    ServerUnderTest server(settings.c_str());
    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();

    SocketHandle master = ConnectTo(port);
    ASSERT_NE(master, 0u);
    EXPECT_EQ(Exchange(master, Frame(1, 6, 500, 77), 12), Frame(1, 6, 500, 77));
    CloseSocket(master);
    const std::string said = "cannot listen on UDP port " + std::to_string(port) + ": " +
                             SocketErrorText(kSocketErrorAddressInUse) +
                             "; masters over TCP are still served, discovery waits for the port\n";
    EXPECT_TRUE(Within(5000ms, [&] { return Plain(server.Output()).find(said) != std::string::npos; }))
        << server.Output();

    // Once the other program lets go, discovery takes the port at its next try.
    udp.Release();
    bool answered = Within(
        20000ms,
        [&] {
            return RunTool("tesk_discover", {"127.0.0.1", std::to_string(port), "3000"}, server.folder())
                       .exitCode == 0;
        },
        1000ms);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(server.StillRunning());
    EXPECT_EQ(Count(server.Output(), "cannot listen"), 1u) << "said once: " << server.Output();
}

}  // namespace
