// Sessions and watchdogs in this process, over loopback connections, with short ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug_screen_probe.h"
#include "server/connection.h"
#include "server/server_config.h"
#include "server/server_state.h"
#include "sysinfo/register_image.h"
#include "server/session.h"
#include "loopback_helpers.h"
#include "platform/socket.h"
#include "polling.h"
#include "quick_server.h"
#include "socket_exchange.h"

namespace {

using namespace std::chrono_literals;

class ServerSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(StartSockets(), 0);
    }

    void SetUp() override {
        ASSERT_TRUE(Eventually([] { return ConnectionCount(QuickServer()) == 0; }));
        listener_ = ListenOnLoopback(64, &address_);
        ASSERT_NE(listener_, 0u);
    }

    void TearDown() override {
        for (SocketHandle client : clients_) CloseSocket(client);
        CloseSocket(listener_);
        EXPECT_TRUE(Eventually([] { return ConnectionCount(QuickServer()) == 0; }));
    }

    // A client connected to a served connection; serve reports whether it was taken.
    SocketHandle Connect(bool* served = nullptr) {
        SocketHandle client = OpenTcpSocket();
        EXPECT_EQ(ConnectSocket(client, address_), 0);
        auto* record = new ConnectionRecord();
        record->server = &QuickServer();
        int error = 0;
        record->socket = AcceptSocket(listener_, &record->peer, &error);
        EXPECT_NE(record->socket.load(), 0u) << error;
        bool taken = ServeAcceptedConnection(record);
        if (served) *served = taken;
        clients_.push_back(client);
        return client;
    }

    // Sends a read of holding register 500 and returns the reply bytes (empty: closed).
    static std::string Ask(SocketHandle client) { return Exchange(client, Frame(1, 3, 500, 1), 11); }

    SocketHandle listener_ = 0;
    Ipv4Endpoint address_{};
    std::vector<SocketHandle> clients_;
};

TEST_F(ServerSessions, PeerCloseEndsTheSessionAndEmptiesTheTable) {
    DebugScreenProbe probe;
    SocketHandle client = Connect();
    EXPECT_EQ(ConnectionCount(QuickServer()), 1);
    SetHolding(500, 0x1234);
    std::string reply = Ask(client);
    ASSERT_EQ(reply.size(), 11u);
    EXPECT_EQ(static_cast<std::uint8_t>(reply[9]), 0x12);
    EXPECT_EQ(static_cast<std::uint8_t>(reply[10]), 0x34);

    CloseSocket(client);
    clients_.clear();
    EXPECT_TRUE(Eventually([] { return ConnectionCount(QuickServer()) == 0; }));
    if (probe.open()) {
        std::vector<std::string> traces = probe.blocks();
        EXPECT_TRUE(HasTrace(traces, "\r\nTESKMod New Connection {{CH = "));
        EXPECT_TRUE(HasTrace(traces, "Len=0, Error=0"));
        EXPECT_TRUE(HasTrace(traces, "\r\n<T-E recv(0) Err 0, ["));
    }
}

TEST_F(ServerSessions, IdleConnectionIsClosedWhileABusyOneStays) {
    DebugScreenProbe probe;
    SocketHandle idle = Connect();
    SocketHandle busy = Connect();
    // Twice the idle limit, with a request every 100 ms on the busy connection.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(Ask(busy).size(), 11u) << "request " << i;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(ClosedByPeer(idle));
    EXPECT_TRUE(Eventually([] { return ConnectionCount(QuickServer()) == 1; }));
    EXPECT_EQ(Ask(busy).size(), 11u);
    // The idle connection's session itself has ended, not just its socket: the client
    // never closed, so only the watchdog's close can have ended its receive.
    if (probe.open()) {
        EXPECT_TRUE(Eventually([&] { return HasTrace(probe.blocks(), "\r\n<T-E recv("); }));
    }
}

TEST_F(ServerSessions, WatchdogThatGivesUpWaitingDoesNotFreeABusySession) {
    DebugScreenProbe probe;
    SocketHandle client = Connect();
    std::thread master;
    {
        // The session blocks inside request processing while the watchdog times out,
        // closes the socket, removes the record and stops waiting for the session.
        std::lock_guard<std::recursive_mutex> hold(DataLock);
        const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
        int error = 0;
        ASSERT_EQ(SendSocket(client, request, sizeof(request), &error), 12);
        ASSERT_TRUE(Eventually([] { return ConnectionCount(QuickServer()) == 0; }));
        const ServerTiming& timing = QuickServer().config.server;
        std::this_thread::sleep_for(timing.sessionEndPoll * timing.sessionEndPolls * 5);
    }
    // The session now finishes its request on the record the watchdog let go of.
    EXPECT_TRUE(ClosedByPeer(client));
    if (probe.open()) {
        EXPECT_TRUE(Eventually([&] { return HasTrace(probe.blocks(), "send() failed: error "); }));
    }
}

TEST_F(ServerSessions, ConnectionBeyondTheTableIsRefused) {
    std::vector<SocketHandle> kept;
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        bool served = false;
        kept.push_back(Connect(&served));
        ASSERT_TRUE(served) << i;
    }
    EXPECT_EQ(ConnectionCount(QuickServer()), kConnectionTableSlots);
    bool served = true;
    SocketHandle extra = Connect(&served);
    EXPECT_FALSE(served);
    EXPECT_TRUE(ClosedByPeer(extra));
    EXPECT_EQ(ConnectionCount(QuickServer()), kConnectionTableSlots);
    EXPECT_EQ(Ask(kept.front()).size(), 11u);  // the others are still served
    EXPECT_EQ(Ask(kept.back()).size(), 11u);
}

TEST_F(ServerSessions, EveryRequestGetsItsReplyHoweverTheBytesArrive) {
    auto read = [](std::uint8_t transaction) {
        return std::string{0, static_cast<char>(transaction), 0, 0, 0, 6, 1, 3, 0x01, static_cast<char>(0xF4), 0, 1};
    };
    auto replyTo = [](std::uint8_t transaction) {
        return std::string{0, static_cast<char>(transaction), 0, 0, 0, 5, 1, 3, 2, 0x56, 0x78};
    };
    auto send = [](SocketHandle client, const std::string& bytes) { ASSERT_TRUE(SendAll(client, bytes)); };
    auto receive = [](SocketHandle client, std::size_t size) { return ReceiveBytes(client, size); };
    SetHolding(500, 0x5678);
    SocketHandle client = Connect();
    SetReceiveTimeout(client, 5000);

    // Five at once: five replies, in order.
    send(client, read(1) + read(2) + read(3) + read(4) + read(5));
    EXPECT_EQ(receive(client, 55), replyTo(1) + replyTo(2) + replyTo(3) + replyTo(4) + replyTo(5));

    // Byte by byte: one reply.
    for (char byte : read(6)) {
        send(client, std::string(1, byte));
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(receive(client, 11), replyTo(6));

    // Junk is answered at once, and the connection goes on.
    send(client, std::string{0, 7, 0, 9, 0, 6, 1, 7, 0, 0, 0, 1});
    EXPECT_EQ(receive(client, 9), (std::string{0, 7, 0, 9, 0, 3, 1, static_cast<char>(0x87), 1}));
    // A request cut short is answered as it stands (here without a function code) once
    // its rest does not come.
    send(client, read(8).substr(0, 7));
    EXPECT_EQ(receive(client, 9), (std::string{0, 8, 0, 0, 0, 3, 1, static_cast<char>(0x80), 1}));
    send(client, read(9));
    EXPECT_EQ(receive(client, 11), replyTo(9));
}

TEST(ServerSessionSend, MasterThatNeverReadsLosesItsSessionAfterTheSendTimeout) {
    ASSERT_EQ(StartSockets(), 0);
    using namespace std::chrono_literals;
    ServerConfig config = QuickServerConfig();
    config.server.replyPause = 0ms;          // replies pile up as fast as they can
    config.server.watchdogTicks = 12000;     // a minute: only the send time-out ends it
    config.server.sendTimeout = 300ms;
    static ServerState* server = new ServerState(config);  // its threads may outlive the test

    Ipv4Endpoint address{};
    SocketHandle listener = ListenOnLoopback(4, &address);
    ASSERT_NE(listener, 0u);
    SocketHandle master = OpenTcpSocket();
    ASSERT_EQ(ConnectSocket(master, address), 0);
    SetSendTimeout(master, 200);
    auto* record = new ConnectionRecord();
    record->server = server;
    int error = 0;
    record->socket = AcceptSocket(listener, &record->peer, &error);
    ASSERT_TRUE(ServeAcceptedConnection(record));

    // Reads of 125 registers, a hundred to a send, and never a reply taken.
    std::string batch;
    for (int i = 0; i < 100; ++i) batch += std::string{0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 125};
    bool ended = false;
    for (int round = 0; round < 2000 && !ended; ++round) {
        SendSocket(master, batch.data(), batch.size(), &error);
        ended = ConnectionCount(*server) == 0;
    }
    EXPECT_TRUE(ended || Eventually([] { return ConnectionCount(*server) == 0; }))
        << "the session still holds its slot";
    CloseSocket(master);
    CloseSocket(listener);
}

}  // namespace
