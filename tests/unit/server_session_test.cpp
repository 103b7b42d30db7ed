// Sessions and watchdogs in this process, over loopback connections, with short ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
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
#include "server/server.h"
#include "quick_server.h"
#include "served_connections.h"
#include "socket_exchange.h"

namespace {

using namespace std::chrono_literals;

// A server whose connections stay open for half a minute without a request, for tests
// that hold many at once however slowly they are set up.
ServerState& PatientServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.server.watchdogTicks = 6000;
        return new ServerState(config);
    }();
    return *server;
}

class RealTimeServerSessions : public ServedConnections {
protected:
    void SetUp() override {
        ASSERT_TRUE(Eventually([] { return ConnectionCount(QuickServer()) == 0; }));
        ServedConnections::SetUp();
    }

    // A master served by server (QuickServer() unless named), as ConnectTo.
    SocketHandle Connect(bool* served = nullptr, ServerState& server = QuickServer(),
                         std::weak_ptr<ConnectionRecord>* watched = nullptr) {
        return ConnectTo(server, served, watched);
    }
};

TEST_F(RealTimeServerSessions, PeerCloseEndsTheSessionAndEmptiesTheTable) {
    DebugScreenProbe probe;
    SocketHandle client = Connect();
    EXPECT_EQ(ConnectionCount(QuickServer()), 1);
    SetServerHolding(QuickServer(), 500, 0x1234);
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

TEST_F(RealTimeServerSessions, IdleConnectionIsClosedWhileABusyOneStays) {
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

TEST_F(RealTimeServerSessions, WatchdogThatGivesUpWaitingDoesNotFreeABusySession) {
    DebugScreenProbe probe;
    std::weak_ptr<ConnectionRecord> record;
    SocketHandle client = Connect(nullptr, QuickServer(), &record);
    std::thread master;
    {
        // The session blocks inside request processing while the watchdog times out,
        // closes the socket, removes the record and stops waiting for the session.
        ImageLockHeldElsewhere hold(QuickServer());
        const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 3, 0, 0, 0, 1};
        int error = 0;
        ASSERT_EQ(SendSocket(client, request, sizeof(request), &error), 12);
        ASSERT_TRUE(Eventually([] { return ConnectionCount(QuickServer()) == 0; }));
        const ServerTiming& timing = QuickServer().config.server;
        std::this_thread::sleep_for(timing.sessionEndPoll * timing.sessionEndPolls * 5);
        // Out of the table and let go of by its watchdog, the record lives on for its session.
        EXPECT_FALSE(record.expired());
    }
    // The session now finishes its request on the record the watchdog let go of, and
    // frees it as its last holder.
    EXPECT_TRUE(ClosedByPeer(client));
    EXPECT_TRUE(Eventually([&] { return record.expired(); }));
    if (probe.open()) {
        EXPECT_TRUE(Eventually([&] { return HasTrace(probe.blocks(), "send() failed: error "); }));
    }
}

// A server whose watchdogs close a connection after 60 ms without a request.
ServerState& HastyServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.server.watchdogTick = 1ms;
        config.server.watchdogTicks = 60;
        return new ServerState(config);
    }();
    return *server;
}

// Masters that close their end around the moment their watchdog closes the connection
// for idleness, a little before, at and a little after it: the session's end and the
// watchdog's close meet. Every connection ends and leaves the table, and its record is
// freed by whichever lets go last.
TEST_F(RealTimeServerSessions, SessionAndWatchdogEndingTogetherFreeTheRecordOnce) {
    using Clock = std::chrono::steady_clock;
    ServerState& server = HastyServer();
    const ServerTiming& timing = server.config.server;
    const auto idle = Span(timing.watchdogTick, timing.watchdogTicks);
    struct Master {
        SocketHandle client;
        std::weak_ptr<ConnectionRecord> record;
        Clock::time_point closeAt;
    };
    for (int round = 0; round < 3; ++round) {
        std::vector<Master> masters;
        for (int offset = -12; offset <= 12; offset += 2) {
            Master m{};
            const auto connected = Clock::now();
            m.client = Connect(nullptr, server, &m.record);
            m.closeAt = connected + idle + std::chrono::milliseconds(offset);
            masters.push_back(m);
        }
        // In the order they fall due.
        std::sort(masters.begin(), masters.end(),
                  [](const Master& a, const Master& b) { return a.closeAt < b.closeAt; });
        for (Master& m : masters) {
            std::this_thread::sleep_until(m.closeAt);
            ShutdownSocket(m.client);
        }
        EXPECT_TRUE(Eventually([&] { return ConnectionCount(server) == 0; })) << round;
        for (const Master& m : masters) {
            EXPECT_TRUE(Eventually([&] { return m.record.expired(); })) << round;
        }
        EXPECT_EQ(server.sessionFigures.open.load(), 0u) << round;
    }
    // The server serves the next master as before.
    SocketHandle next = Connect(nullptr, server);
    EXPECT_EQ(Ask(next).size(), 11u);
}

// A table full of connections in use (each new, so it counts from its connect).
TEST_F(RealTimeServerSessions, ConnectionBeyondTheTableIsRefused) {
    ServerState& server = PatientServer();
    std::vector<SocketHandle> kept;
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        bool served = false;
        kept.push_back(Connect(&served, server));
        ASSERT_TRUE(served) << i;
    }
    EXPECT_EQ(ConnectionCount(server), kConnectionTableSlots);
    bool served = true;
    SocketHandle extra = Connect(&served, server);
    EXPECT_FALSE(served);
    EXPECT_TRUE(ClosedByPeer(extra));
    EXPECT_EQ(ConnectionCount(server), kConnectionTableSlots);
    EXPECT_EQ(Ask(kept.front()).size(), 11u);  // the others are still served
    EXPECT_EQ(Ask(kept.back()).size(), 11u);
}

TEST_F(RealTimeServerSessions, EveryRequestGetsItsReplyHoweverTheBytesArrive) {
    auto read = [](std::uint8_t transaction) {
        return std::string{0, static_cast<char>(transaction), 0, 0, 0, 6, 1, 3, 0x01, static_cast<char>(0xF4), 0, 1};
    };
    auto replyTo = [](std::uint8_t transaction) {
        return std::string{0, static_cast<char>(transaction), 0, 0, 0, 5, 1, 3, 2, 0x56, 0x78};
    };
    auto send = [](SocketHandle client, const std::string& bytes) { ASSERT_TRUE(SendAll(client, bytes)); };
    auto receive = [](SocketHandle client, std::size_t size) { return ReceiveBytes(client, size); };
    SetServerHolding(QuickServer(), 500, 0x5678);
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

    // A frame longer than its length field lets the buffer hold (510 here, function 7)
    // is answered once, whether its tail comes with it or later; the read after it is
    // answered as a read.
    std::string overLong(516, '\x55');
    overLong.replace(0, 8, std::string{0, 10, 0, 0, 0x01, static_cast<char>(0xFE), 1, 7});
    const std::string overLongReply{0, 10, 0, 0, 0, 3, 1, static_cast<char>(0x87), 1};
    send(client, overLong + read(11));
    EXPECT_EQ(receive(client, 9 + 11), overLongReply + replyTo(11));
    send(client, overLong.substr(0, 512));
    EXPECT_EQ(receive(client, 9), overLongReply);
    std::this_thread::sleep_for(50ms);
    send(client, overLong.substr(512) + read(12));
    EXPECT_EQ(receive(client, 11), replyTo(12));
    SetReceiveTimeout(client, 300);
    EXPECT_EQ(receive(client, 1), "") << "a second reply to one frame";
}

// A server with the partial-request wait of the product, for masters on slow links.
ServerState& SlowLinkServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.server.partialRequestWait = 500ms;
        return new ServerState(config);
    }();
    return *server;
}

class RealTimeSlowLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }

    // A master connected to a session of SlowLinkServer(), both ends' buffers limited
    // to bufferBytes when given.
    SocketHandle Connect(int bufferBytes = 0) {
        Ipv4Endpoint address{};
        SocketHandle listener = ListenOnLoopback(4, &address);
        EXPECT_NE(listener, 0u);
        SocketHandle master = OpenTcpSocket();
        if (bufferBytes > 0) {
            EXPECT_EQ(SetSocketBuffers(master, bufferBytes), 0);
        }
        EXPECT_EQ(ConnectSocket(master, address), 0);
        SetReceiveTimeout(master, 5000);
        auto record = std::make_shared<ConnectionRecord>();
        record->server = &SlowLinkServer();
        int error = 0;
        record->socket = AcceptSocket(listener, &record->peer, &error);
        EXPECT_NE(record->socket.load(), 0u) << error;
        if (bufferBytes > 0) {
            EXPECT_EQ(SetSocketBuffers(record->socket.load(), bufferBytes), 0);
        }
        EXPECT_TRUE(ServeAcceptedConnection(record));
        CloseSocket(listener);
        master_ = master;
        return master;
    }

    void TearDown() override {
        if (master_ != 0) CloseSocket(master_);
        EXPECT_TRUE(Eventually([] { return ConnectionCount(SlowLinkServer()) == 0; }));
    }

    SocketHandle master_ = 0;
};

// Requests split across the session's receives wait in the socket while the session
// answers the ones before them, far longer than the partial wait: every one is answered,
// in order, however slowly the master reads.
TEST_F(RealTimeSlowLinks, SlowReaderGetsEveryReplyInOrder) {
    SocketHandle master = Connect(8192);
    constexpr int kRequests = 200;
    constexpr std::size_t kReplySize = 9 + 250;  // 125 registers
    std::string requests;
    for (int t = 1; t <= kRequests; ++t) requests += Frame(static_cast<std::uint16_t>(t), 3, 500, 125);
    ASSERT_TRUE(SendAll(master, requests));

    // About 13 KB a second: each receive's worth of requests takes the session most of
    // a second to answer.
    std::string replies;
    char buffer[512];
    while (replies.size() < kRequests * kReplySize) {
        int error = 0;
        int n = ReceiveSocket(master, buffer, sizeof(buffer), &error);
        if (n <= 0) break;
        replies.append(buffer, static_cast<std::size_t>(n));
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_EQ(replies.size(), kRequests * kReplySize);
    for (int t = 1; t <= kRequests; ++t) {
        std::string reply = replies.substr(static_cast<std::size_t>(t - 1) * kReplySize, 9);
        EXPECT_EQ(reply, (std::string{static_cast<char>(t >> 8), static_cast<char>(t & 0xFF), 0, 0, 0,
                                      static_cast<char>(253), 1, 3, static_cast<char>(250)}))
            << "reply " << t;
    }
}

// The wait for the rest of a request runs from its last byte, not its first.
TEST_F(RealTimeSlowLinks, RequestSentByteByByteSlowerThanTheWaitIsAnsweredOnce) {
    SocketHandle master = Connect();
    SetServerHolding(SlowLinkServer(), 500, 0x2468);
    const std::string request = Frame(3, 3, 500, 1);
    for (char byte : request) {
        ASSERT_TRUE(SendAll(master, std::string(1, byte)));
        std::this_thread::sleep_for(100ms);  // 1.2 s in all, more than twice the wait
    }
    EXPECT_EQ(ReceiveBytes(master, 11), (std::string{0, 3, 0, 0, 0, 5, 1, 3, 2, 0x24, 0x68}));
    SetReceiveTimeout(master, 300);
    EXPECT_EQ(ReceiveBytes(master, 1), "") << "more than one reply";
}

// Connections the access list refuses are closed without the pause that follows an
// accepted one (a minute here): a stream of them never holds the listener up.
TEST(ServerAccept, RefusedConnectionsDoNotPauseTheListener) {
    ASSERT_EQ(StartSockets(), 0);
    constexpr std::uint32_t kSecondLoopback = 0x7F000002;  // 127.0.0.2: not on the list
    constexpr int kRefused = 5;
    // Kept for the life of the process: a listener that does pause outlives the test.
    struct Listener {
        ServerState* server = nullptr;
        SocketHandle socket = 0;
        Ipv4Endpoint address{};
        PauseGate gate;
        std::atomic<int> accepted{0};
    };
    static Listener* listener = [] {
        ServerConfig config = QuickServerConfig();
        config.server.acceptPause = 60000ms;
        AccessListReport report;
        config.access = ParseAccessList("127.0.0.1", &report);
        auto* l = new Listener();
        l->server = new ServerState(config);
        l->socket = ListenOnLoopback(16, &l->address);
        return l;
    }();
    ASSERT_NE(listener->socket, 0u);
    std::thread loop([] {
        for (int i = 0; i < kRefused; ++i) {
            AcceptOneConnection(*listener->server, listener->socket, listener->gate);
            ++listener->accepted;
        }
    });
    for (int i = 0; i < kRefused; ++i) {
        SocketHandle refused = OpenTcpSocket();
        ASSERT_EQ(BindSocket(refused, {kSecondLoopback, 0}), 0);
        ASSERT_EQ(ConnectSocket(refused, listener->address), 0);
        SetReceiveTimeout(refused, 5000);
        EXPECT_TRUE(ClosedByPeer(refused)) << i;
        CloseSocket(refused);
    }
    bool allHandled = Eventually([] { return listener->accepted.load() == kRefused; });
    EXPECT_TRUE(allHandled) << listener->accepted.load() << " of " << kRefused << " handled";
    if (allHandled) {
        loop.join();
    } else {
        loop.detach();  // asleep in the pause; what it uses lives on
    }
    EXPECT_EQ(ConnectionCount(*listener->server), 0);
}

TEST(RealTimeServerSessionSend, MasterThatNeverReadsLosesItsSessionAfterTheSendTimeout) {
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
    auto record = std::make_shared<ConnectionRecord>();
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

// A server whose sessions give up a reply that is not taken whole within a second, and
// whose connections are idle only after twenty seconds.
ServerState& StalledReaderServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.server.replyPause = 0ms;  // replies fill the buffers as fast as they can
        config.server.watchdogTicks = 4000;
        config.server.sendTimeout = 1000ms;
        return new ServerState(config);
    }();
    return *server;
}

// A master connected to a session of server, whose receive buffer is smaller than the
// server's send buffer, so that a reply meets a full link part-way; 0 when that failed.
SocketHandle ConnectStalledMaster(ServerState& server) {
    Ipv4Endpoint address{};
    SocketHandle listener = ListenOnLoopback(4, &address);
    SocketHandle master = OpenTcpSocket();
    bool connected = listener != 0 && SetSocketBuffers(master, 8192) == 0 && ConnectSocket(master, address) == 0;
    auto record = std::make_shared<ConnectionRecord>();
    record->server = &server;
    int error = 0;
    if (connected) record->socket = AcceptSocket(listener, &record->peer, &error);
    CloseSocket(listener);
    if (record->socket.load() == 0 || SetSocketBuffers(record->socket.load(), 65536) != 0 ||
        !ServeAcceptedConnection(record)) {
        CloseSocket(master);
        return 0;
    }
    return master;
}

// The traces of failed sends among lines, one to a line.
std::string FailedSends(const std::vector<std::string>& lines) {
    std::string failed;
    for (const std::string& line : lines) {
        if (line.rfind("send() failed: error ", 0) == 0) failed += line + "\n";
    }
    return failed;
}

// A master that sends many requests at once and stops reading: one that never reads
// again loses its session once its buffers are full, one that reads again after the
// send time-out goes on or finds its session ended; either way what it reads are whole
// replies in step, for replies of every kind.
TEST(RealTimeServerSessionSend, MasterThatStopsReadingGetsOnlyWholeRepliesInStep) {
    ASSERT_EQ(StartSockets(), 0);
    ServerState& server = StalledReaderServer();
    for (const ReplyKind& kind : ReadAndRefusedReplies()) {
        for (bool readsAgain : {false, true}) {
            SCOPED_TRACE(std::string(kind.what) + (readsAgain ? ", read again after the send time-out" : ", never read"));
            // Open only where its traces are looked at: an open viewer makes each trace cost.
            std::unique_ptr<DebugScreenProbe> probe;
            if (!readsAgain) probe = std::make_unique<DebugScreenProbe>();
            SocketHandle master = ConnectStalledMaster(server);
            ASSERT_NE(master, 0u);
            // Every request at once, from a thread of its own, which goes on for as long as
            // the server takes them.
            const std::string requests = PipelinedRequests(kind);
            std::thread sender([&] { SendAll(master, requests); });
            // The session traces nothing while a reply waits, so the viewer, which holds
            // a few traces at a time, has room for what follows if it is read meanwhile.
            std::vector<std::string> traces;
            auto collect = [&] {
                if (probe == nullptr || !probe->open()) return false;
                for (const std::string& block : probe->newBlocks()) traces.emplace_back(block.c_str());
                return false;
            };
            if (readsAgain) {
                std::this_thread::sleep_for(server.config.server.sendTimeout * 3 / 2);
            } else {
                EXPECT_TRUE(Within(30000ms, [&] { return collect() || ConnectionCount(server) == 0; }, 5ms))
                    << "a master that takes none of its replies keeps its session";
            }

            const StalledRead read = ReadAfterStall(master, sender, kind.shape, kind.size, kind.many);
            EXPECT_EQ(read.found.fault, "") << read.found.whole << " whole replies before";
            EXPECT_GT(read.found.whole, 0);
            if (!readsAgain) {
                EXPECT_LT(read.found.whole, kind.many);
                EXPECT_TRUE(read.ended) << "the connection is still open after " << read.bytes << " bytes";
                collect();
                if (probe->open()) {
                    // Traced once, with how much of the reply went and to whom.
                    const std::string failed = FailedSends(traces);
                    EXPECT_EQ(std::count(failed.begin(), failed.end(), '\n'), 1) << failed;
                    EXPECT_NE(failed.find(" of " + std::to_string(kind.size) + " bytes to 127.0.0.1) "),
                              std::string::npos) << failed;
                }
            }
            EXPECT_TRUE(Eventually([&] { return ConnectionCount(server) == 0; }));
        }
    }
}

}  // namespace
