// The real executable, started from a folder of its own, served over loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug_screen_probe.h"
#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;

std::string PortSettings(long port) { return "[SYSTEM]\nPort=" + std::to_string(port) + "\n"; }

class ServerProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }

    void SetUp() override {
        port_ = FreePort();
        settings_ = PortSettings(port_);
        server_ = std::make_unique<ServerUnderTest>(settings_.c_str());
        ASSERT_TRUE(server_->Start({"-S"}, port_)) << server_->Output();
    }

    void TearDown() override {
        for (SocketHandle s : sockets_) CloseSocket(s);
    }

    SocketHandle Master(int timeoutMs = 5000) {
        SocketHandle s = ConnectTo(port_, timeoutMs);
        if (s != 0) sockets_.push_back(s);
        return s;
    }

    // A master's write and read-back of one holding register works. The register lies
    // past the published map (which every read refreshes), at 500 + n.
    bool Answers(SocketHandle master, std::uint16_t n, std::uint16_t value) {
        const std::uint16_t reg = static_cast<std::uint16_t>(500 + n);
        std::string echo = Exchange(master, Frame(n, 6, reg, value), 12);
        std::string read = Exchange(master, Frame(n, 3, reg, 1), 11);
        return echo == Frame(n, 6, reg, value) && read.size() == 11 &&
               static_cast<std::uint8_t>(read[9]) == (value >> 8) &&
               static_cast<std::uint8_t>(read[10]) == (value & 0xFF);
    }

    std::uint16_t port_ = 0;
    std::string settings_;
    std::unique_ptr<ServerUnderTest> server_;
    std::vector<SocketHandle> sockets_;
};

TEST_F(ServerProcess, SeveralMastersAreServedAtOnce) {
    constexpr int kMasters = 8;
    std::atomic<int> good{0};
    std::vector<std::thread> masters;
    for (int m = 0; m < kMasters; ++m) {
        masters.emplace_back([&, m] {
            SocketHandle s = ConnectTo(port_);
            bool ok = s != 0;
            for (int i = 0; ok && i < 20; ++i) {
                ok = Answers(s, static_cast<std::uint16_t>(1000 + m), static_cast<std::uint16_t>(m * 100 + i));
            }
            if (ok) ++good;
            if (s != 0) CloseSocket(s);
        });
    }
    for (std::thread& t : masters) t.join();
    EXPECT_EQ(good.load(), kMasters);
}

TEST_F(ServerProcess, RequestsAreFramedByTheirLengthField) {
    SocketHandle master = Master(700);
    ASSERT_NE(master, 0u);
    // Five requests in one send: five replies, in order.
    std::string five;
    for (std::uint16_t t = 1; t <= 5; ++t) five += Frame(t, 3, 0, 1);
    std::string replies = Exchange(master, five, 55);
    ASSERT_EQ(replies.size(), 55u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(replies.substr(k * 11, 2), std::string("\0", 1) + static_cast<char>(k + 1)) << k;
        EXPECT_EQ(static_cast<std::uint8_t>(replies[k * 11 + 7]), 3) << k;
    }

    // A 12-byte request in pieces of 7 and 5 bytes, and one byte by byte: one reply each.
    std::string request = Frame(6, 3, 0, 1);
    ASSERT_TRUE(SendAll(master, request.substr(0, 7)));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(SendAll(master, request.substr(7)));
    std::string reply = ReceiveBytes(master, 11);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply.substr(0, 2), std::string("\0\6", 2));
    EXPECT_EQ(static_cast<std::uint8_t>(reply[7]), 3);
    request = Frame(7, 3, 0, 1);
    for (char byte : request) ASSERT_TRUE(SendAll(master, std::string(1, byte)));
    reply = ReceiveBytes(master, 11);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(reply.substr(0, 2), std::string("\0\7", 2));
    EXPECT_EQ(ReceiveBytes(master, 1), "");  // nothing more
}

TEST_F(ServerProcess, ClosedConnectionsLeaveTheTable) {
    // Two rounds of a full table: the second is served only if the first round's
    // connections were all taken out again.
    for (int round = 0; round < 2; ++round) {
        std::vector<SocketHandle> round_sockets;
        for (int i = 0; i < 32; ++i) {
            SocketHandle s = ConnectTo(port_);
            ASSERT_NE(s, 0u);
            round_sockets.push_back(s);
        }
        for (SocketHandle s : round_sockets) {
            EXPECT_TRUE(Answers(s, 7, static_cast<std::uint16_t>(round))) << "round " << round;
        }
        for (SocketHandle s : round_sockets) CloseSocket(s);
        std::this_thread::sleep_for(500ms);
    }
}

TEST_F(ServerProcess, FloodGarbageAndResetsDoNotStopTheServer) {
    std::mt19937 random(1234);
    std::vector<SocketHandle> flood;
    for (int i = 0; i < 48; ++i) {
        SocketHandle s = ConnectTo(port_, 3000);
        if (s == 0) continue;
        std::string garbage(1 + random() % 600, '\0');
        for (char& c : garbage) c = static_cast<char>(random());
        if (i % 3 == 0) SendAll(s, garbage);
        if (i % 3 == 1) SendAll(s, Frame(9, 16, 0, 100).substr(0, 9));  // half a request
        flood.push_back(s);
    }
    for (std::size_t i = 0; i < flood.size(); ++i) {
        if (i % 2 == 0) {
            ResetConnection(flood[i]);
        } else {
            CloseSocket(flood[i]);
        }
    }
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(server_->StillRunning()) << server_->Output();
    SocketHandle master = Master();
    ASSERT_NE(master, 0u);
    EXPECT_TRUE(Answers(master, 42, 4242));
}

TEST_F(ServerProcess, NewConnectionTraceNamesBothEnds) {
    DebugScreenProbe probe;
    if (!probe.open()) GTEST_SKIP() << "another debug-screen viewer is open";
    // The running service looks for a viewer at most once a second.
    std::this_thread::sleep_for(1100ms);
    SocketHandle master = Master();
    ASSERT_NE(master, 0u);
    ASSERT_TRUE(Answers(master, 5, 5));
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        for (const std::string& b : probe.blocks()) {
            seen = seen || std::string(b.c_str()) == "\r\n IP = Local IP : 127.0.0.1, Guest IP : 127.0.0.1";
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(seen);
}

TEST_F(ServerProcess, SecondInstanceIsRefused) {
    DebugScreenProbe probe;
    std::uint16_t otherPort = FreePort();
    std::string otherSettings = PortSettings(otherPort);
    ServerUnderTest second(otherSettings.c_str());
    int exitCode = -1;
    ASSERT_TRUE(second.RunToEnd({"-S"}, 20000, &exitCode)) << "the second instance kept running";
    EXPECT_EQ(exitCode, 183);  // "already exists": a start that serves nothing is no success
    EXPECT_NE(second.Output().find("TESKMod Server is running already"), std::string::npos)
        << second.Output();
    EXPECT_EQ(ConnectTo(otherPort), 0u);
    if (probe.open()) {
        bool seen = false;
        for (const std::string& b : probe.blocks()) {
            seen = seen || std::string(b.c_str()) == "TESKMod Server is running already";
        }
        EXPECT_TRUE(seen);
    }
    SocketHandle master = Master();
    EXPECT_TRUE(Answers(master, 6, 6));  // the first one goes on
}

// A port value that is no port is said, and the default port is served: never a port
// the system picks (0, empty, not a number) nor the low 16 bits of a larger number. Needs
// a network of its own, as 5111 may be taken on a shared machine.
TEST(ServerSettingsProcess, PortThatIsNoPortServesTheDefaultAndSaysSo) {
    const char* privateNetwork = std::getenv("TESK_PRIVATE_NETWORK");
    if (privateNetwork == nullptr || std::string(privateNetwork) != "1") {
        GTEST_SKIP() << "runs only in a private network namespace";
    }
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    const std::string values[] = {"", "abc", std::to_string(65536L + port)};
    for (const std::string& value : values) {
        SCOPED_TRACE("Port=" + value);
        std::string settings = "[SYSTEM]\r\nPort=" + value + "\r\n";
        ServerUnderTest server(settings.c_str());
        ASSERT_TRUE(server.Start({"-S"}, 5111)) << server.Output();
        SocketHandle master = ConnectTo(5111);
        ASSERT_NE(master, 0u);
        EXPECT_EQ(Exchange(master, Frame(1, 6, 10, 77), 12), Frame(1, 6, 10, 77));
        CloseSocket(master);
        EXPECT_EQ(ConnectTo(port), 0u);
        EXPECT_NE(server.Output().find("SYSTEM/Port \"" + value + "\" is "), std::string::npos) << server.Output();
        EXPECT_NE(server.Output().find("listens on the default port 5111 instead"), std::string::npos);
    }
}

// Needs a network of its own: port 5111 may be taken on a shared machine.
TEST(ServerSettingsProcess, WithoutSettingsFileListensOn5111) {
    const char* privateNetwork = std::getenv("TESK_PRIVATE_NETWORK");
    if (privateNetwork == nullptr || std::string(privateNetwork) != "1") {
        GTEST_SKIP() << "runs only in a private network namespace";
    }
    ASSERT_EQ(StartSockets(), 0);
    ServerUnderTest server(nullptr);
    ASSERT_TRUE(server.Start({"-S"}, 5111)) << server.Output();
    SocketHandle master = ConnectTo(5111);
    ASSERT_NE(master, 0u);
    EXPECT_EQ(Exchange(master, Frame(1, 6, 10, 77), 12), Frame(1, 6, 10, 77));
    CloseSocket(master);
}

TEST(ServerOptionsProcess, UnknownLetterIsReportedAndOthersStillCarriedOut) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    std::string settings = PortSettings(port);
    ServerUnderTest server(settings.c_str());
    ASSERT_TRUE(server.Start({"-x", "-?", "-S"}, port)) << server.Output();
    std::this_thread::sleep_for(200ms);
    EXPECT_NE(server.Output().find(": illegal option -- x"), std::string::npos) << server.Output();
    EXPECT_EQ(server.Output().find("illegal option -- ?"), std::string::npos);
}

TEST(ServerOptionsProcess, OptionsEndAtTheFirstPlainWord) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    std::string settings = PortSettings(port);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"foo", "-S"}, {"--", "-S"}, {}}) {
        ServerUnderTest server(settings.c_str());
        int exitCode = -1;
        ASSERT_TRUE(server.RunToEnd(args, 20000, &exitCode)) << "it served";
        EXPECT_EQ(exitCode, 0);
    }
}

// -W writes into the settings file beside the executable before the options after it
// run; a text that is no setting ends the program there, before it serves.
TEST(ServerOptionsProcess, GivenSettingsAreWrittenOrStopTheStart) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    std::string settings = "[SYSTEM]\nDESC=as shipped\nLocation=Hall 1\nPort=" + std::to_string(port) + "\n";
    {
        ServerUnderTest server(settings.c_str());
        ASSERT_TRUE(server.Start({"-W", "SYSTEM/DESC=Given by the installer", "-WSYSTEM/Location=", "-S"}, port))
            << server.Output();
        std::ifstream in(server.folder() + "/TESKMod.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("DESC=Given by the installer"), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("Location=Hall 1"), std::string::npos) << text.str();
    }
    ServerUnderTest server(settings.c_str());
    int exitCode = -1;
    ASSERT_TRUE(server.RunToEnd({"-W", "SYSTEM/Port", "-S"}, 20000, &exitCode)) << "it served";
    EXPECT_EQ(exitCode, 87);
    EXPECT_NE(server.Output().find("-W SYSTEM/Port: not a setting"), std::string::npos) << server.Output();
}

}  // namespace
