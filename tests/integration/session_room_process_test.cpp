// A full connection table in the real executable: connections nobody uses make room
// for a new master after ten seconds without a request, and masters that poll are never
// closed for one. The executable runs with its production timing, so each test waits
// out the ten seconds (suites named RealTiming... run beside the others).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server_under_test.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSlots = 32;
constexpr auto kUnusedAfter = 10s;

// True when the server ends the connection, after whatever replies it still sends.
bool EndsAfterItsReplies(SocketHandle s) {
    SetReceiveTimeout(s, 2000);
    char buffer[512];
    for (;;) {
        int error = 0;
        int n = ReceiveSocket(s, buffer, sizeof(buffer), &error);
        if (n > 0) continue;
        return n == 0 || (error != kSocketErrorPending && error != kSocketErrorTimedOut);
    }
}

class RealTimingSessionRoom : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }

    void SetUp() override {
        port_ = FreePort();
        settings_ = "[SYSTEM]\nPort=" + std::to_string(port_) + "\n";
        server_ = std::make_unique<ServerUnderTest>(settings_.c_str());
        ASSERT_TRUE(server_->Start({"-S"}, port_)) << server_->Output();
    }

    void TearDown() override {
        for (SocketHandle s : sockets_) CloseSocket(s);
    }

    SocketHandle Connect() {
        SocketHandle s = ConnectTo(port_);
        if (s != 0) sockets_.push_back(s);
        return s;
    }

    // A read of holding register 500 is answered on master.
    static bool Answered(SocketHandle master, std::uint16_t transaction) {
        std::string request = Frame(transaction, 3, 500, 1);
        std::string reply = Exchange(master, request, 11);
        return reply.size() == 11 && reply.substr(0, 2) == request.substr(0, 2) && reply[7] == 3;
    }

    // The table filled with kSlots connections, each served (it answered a read, which
    // is then its latest request) unless asked to send nothing.
    std::vector<SocketHandle> FillTable(bool read) {
        std::vector<SocketHandle> all;
        for (int i = 0; i < kSlots; ++i) {
            SocketHandle s = Connect();
            EXPECT_NE(s, 0u) << i;
            if (read) {
                EXPECT_TRUE(Answered(s, static_cast<std::uint16_t>(i))) << i;
            }
            all.push_back(s);
            std::this_thread::sleep_for(20ms);  // an order of age the server can tell apart
        }
        return all;
    }

    std::uint16_t port_ = 0;
    std::string settings_;
    std::unique_ptr<ServerUnderTest> server_;
    std::vector<SocketHandle> sockets_;
};

// Connections that trickle bytes of a request that never completes hold their slots
// only until they count as unused: then a master is served at once.
TEST_F(RealTimingSessionRoom, TricklingConnectionsDoNotKeepAMasterOut) {
    std::vector<SocketHandle> tricklers = FillTable(false);
    const auto filled = Clock::now();
    while (Clock::now() - filled < kUnusedAfter + 1s) {
        for (SocketHandle s : tricklers) SendAll(s, std::string(1, '\0'));
        std::this_thread::sleep_for(2s);
    }
    SocketHandle master = Connect();
    ASSERT_NE(master, 0u);
    EXPECT_TRUE(Answered(master, 100)) << "a master is kept out by connections nobody uses";
    EXPECT_TRUE(EndsAfterItsReplies(tricklers.front())) << "the oldest trickler holds its slot";
    ASSERT_TRUE(server_->StillRunning()) << server_->Output();
}

// Masters that read once and went silent: the newcomer takes the slot of the oldest,
// and only that one is closed.
TEST_F(RealTimingSessionRoom, NewMasterTakesTheSlotOfTheOldestUnused) {
    std::vector<SocketHandle> silent = FillTable(true);
    std::this_thread::sleep_for(kUnusedAfter + 1s);
    SocketHandle master = Connect();
    ASSERT_NE(master, 0u);
    EXPECT_TRUE(Answered(master, 100));
    SetReceiveTimeout(silent.front(), 2000);
    EXPECT_TRUE(ClosedByPeer(silent.front())) << "the oldest is still open";
    for (std::size_t i = 1; i < silent.size(); ++i) {
        EXPECT_TRUE(Answered(silent[i], static_cast<std::uint16_t>(200 + i))) << i << " was closed as well";
    }
}

// Masters that poll every second are in use: a newcomer is refused, and none of them
// is disturbed.
TEST_F(RealTimingSessionRoom, PollingMastersAreNeverClosedToMakeRoom) {
    std::vector<SocketHandle> polling = FillTable(true);
    std::uint16_t transaction = 1000;
    auto pollAll = [&](const char* when) {
        for (std::size_t i = 0; i < polling.size(); ++i) {
            EXPECT_TRUE(Answered(polling[i], ++transaction)) << i << " " << when;
        }
    };
    const auto filled = Clock::now();
    while (Clock::now() - filled < kUnusedAfter + 1s) {
        std::this_thread::sleep_for(1s);
        pollAll("while filling");
    }
    SocketHandle newcomer = Connect();
    ASSERT_NE(newcomer, 0u);
    EXPECT_TRUE(ClosedByPeer(newcomer)) << "a newcomer was served in a full table of busy masters";
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(1s);
        pollAll("after the newcomer");
    }
}

}  // namespace
