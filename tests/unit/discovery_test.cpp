// Discovery over UDP in this process: a listener on loopback gathers requests from test
// clients and answers them through the reply and watchdog threads, with short ticks.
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
#include "fake_steady_clock.h"
#include "modbus/request_processing.h"
#include "register_text.h"
#include "server/connection.h"
#include "server/discovery.h"
#include "server/discovery_gatherer.h"
#include "sysinfo/register_image.h"
#include "sysinfo/system_info.h"
#include "loopback_helpers.h"
#include "platform/socket.h"
#include "polling.h"
#include "quick_server.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A request header: transaction, length field, unit 1, function; then body bytes.
Bytes Request(std::uint16_t transaction, std::uint16_t length, std::uint8_t function,
              Bytes body = {}) {
    Bytes bytes = {static_cast<std::uint8_t>(transaction >> 8),
                   static_cast<std::uint8_t>(transaction & 0xFF),
                   0,
                   0,
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF),
                   1,
                   function};
    for (std::uint8_t b : body) bytes.push_back(b);
    return bytes;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}

// The 12-byte request that sender number i sends, and the echo it is answered with.
Bytes RequestOfSender(int i) {
    return Request(static_cast<std::uint16_t>(i), 6, 3, {0, static_cast<std::uint8_t>(i), 0, 1});
}
Bytes EchoOfSender(int i) {
    return {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i & 0xFF), 0, 0, 0, 6, 1, 0x83,
            0, static_cast<std::uint8_t>(i), 0, 1};
}

// A server that lets only 127.0.0.1 send discovery requests and whose listener pauses
// far longer after a failed receive than a test waits for a reply: a pause for any
// datagram shows as a request left unanswered.
ServerState& PatientServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.discovery.receiveRetryPause = std::chrono::seconds(20);
        config.access.restricted = true;
        config.access.allowed.push_back({kLoopback, 0xFFFFFFFFu});
        return new ServerState(config);
    }();
    return *server;
}

// A server that waits 20 s for the rest of a request, so that however slowly a loaded
// host works through many senders' datagrams, none of them goes stale meanwhile.
ServerState& PatientGatheringServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.discovery.partialRequestWait = std::chrono::seconds(20);
        return new ServerState(config);
    }();
    return *server;
}

// A server whose access list holds nobody that a test can send from.
ServerState& RefusingServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.access.restricted = true;
        config.access.allowed.push_back({0x0A090807u, 0xFFFFFFFFu});  // 10.9.8.7
        return new ServerState(config);
    }();
    return *server;
}

// A server whose senders may begin two requests at once and then none for an hour, and
// whose listener pauses half a second after each hand-over: a flood that cost a pause per
// datagram would hold a request behind it for far longer than a test waits.
ServerState& StingyServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.discovery.budget = {std::chrono::hours(1), 2};
        config.discovery.requestPause = std::chrono::milliseconds(500);
        return new ServerState(config);
    }();
    return *server;
}

class RealTimeDiscoveryListener : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(StartSockets(), 0);
    }

    void SetUp() override {
        ASSERT_TRUE(Eventually([this] { return DiscoveryCount(*server_) == 0; }));
        listener_ = OpenUdpSocket();
        ASSERT_NE(listener_, 0u);
        ASSERT_EQ(BindSocket(listener_, {kLoopback, 0}), 0);
        ASSERT_EQ(LocalEndpoint(listener_, &address_), 0);
        SetReceiveTimeout(listener_, 3000);  // only a backstop for stopping
        loop_ = std::thread([this] {
            DiscoveryGatherer gatherer(server_->config.discovery);
            while (!stop_.load()) ListenOnce(*server_, gatherer, listener_);
        });
    }

    void TearDown() override {
        stop_.store(true);
        // A datagram too long for the listener wakes its receive at once.
        SocketHandle waker = Client();
        Send(waker, Bytes(600, 0));
        loop_.join();
        CloseSocket(listener_);
        for (SocketHandle client : clients_) CloseSocket(client);
        EXPECT_TRUE(Eventually([this] { return DiscoveryCount(*server_) == 0; }));
    }

    SocketHandle Client(std::uint32_t address = kLoopback) {
        SocketHandle client = OpenUdpSocket();
        EXPECT_EQ(BindSocket(client, {address, 0}), 0);
        SetReceiveTimeout(client, 5000);
        clients_.push_back(client);
        return client;
    }

    void Send(SocketHandle client, const Bytes& bytes) {
        int error = 0;
        ASSERT_EQ(SendToSocket(client, bytes.data(), bytes.size(), address_, &error),
                  static_cast<int>(bytes.size()))
            << error;
    }

    // The next datagram for client (empty when none came), and where it came from.
    static Bytes Receive(SocketHandle client, Ipv4Endpoint* from = nullptr) {
        std::uint8_t buffer[600];
        Ipv4Endpoint sender{};
        int error = 0;
        int n = ReceiveFromSocket(client, buffer, sizeof(buffer), &sender, &error);
        if (from) *from = sender;
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes();
    }

    static bool NothingWithin(SocketHandle client, int ms) { return WaitForReadable(client, ms) == 0; }

    ServerState* server_ = &QuickServer();  // a derived fixture may serve another
    SocketHandle listener_ = 0;
    Ipv4Endpoint address_{};
    std::atomic<bool> stop_{false};
    std::thread loop_;
    std::vector<SocketHandle> clients_;
};

TEST_F(RealTimeDiscoveryListener, IdentifyIsAnsweredFromAPortOfItsOwnAndLeavesTheImage) {
    DebugScreenProbe probe;
    SetServerHolding(QuickServer(), 500, 0x4242);
    SocketHandle client = Client();
    Send(client, Request(0x1234, 6, 127, {0, 0, 0, 0}));
    Ipv4Endpoint from{};
    Bytes reply = Receive(client, &from);

    ASSERT_EQ(reply.size(), 176u);
    EXPECT_EQ(Slice(reply, 0, 8), Bytes({0x12, 0x34, 0, 0, 0, 170, 1, 127}));
    EXPECT_EQ(from.address, kLoopback);
    EXPECT_NE(from.port, address_.port);
    EXPECT_EQ(ServerHolding(QuickServer(), 500), 0x4242);  // a datagram writes nothing
    {
        std::lock_guard<RankedMutex> hold(QuickServer().data.lock);
        EXPECT_STREQ(QuickServer().lastLocalAddress, "127.0.0.1");
    }
    EXPECT_TRUE(Eventually([] { return DiscoveryCount(QuickServer()) == 0; }));
    if (probe.open()) {
        Ipv4Endpoint clientAddress{};
        LocalEndpoint(client, &clientAddress);
        std::string rundown = "\r\n<Rundown 127.0.0.1:" + std::to_string(clientAddress.port) +
                              ", Close=0, flag=0, idle=";
        std::vector<std::string> traces;  // blocks() hands each block over once
        EXPECT_TRUE(Eventually([&] {
            for (std::string& block : probe.blocks()) traces.push_back(block);
            return HasTrace(traces, "\r\nW-Dag 127.0.0.1 Ended (0) ");
        }));
        EXPECT_TRUE(HasTrace(traces, "\r\nGot UDP Data from 127.0.0.1, Len=12, CH="));
        EXPECT_TRUE(HasTrace(traces, rundown));
    }
}

TEST_F(RealTimeDiscoveryListener, OtherFunctionCodesGetTheTwelveByteEcho) {
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;
    };
    const Case cases[] = {
        {"read holding registers", Request(7, 6, 3, {0x00, 0x10, 0x00, 0x02}),
         {0, 7, 0, 0, 0, 6, 1, 0x83, 0x00, 0x10, 0x00, 0x02}},
        {"top bit set is cleared", Request(8, 6, 0x90, {1, 2, 3, 4}),
         {0, 8, 0, 0, 0, 6, 1, 0x10, 1, 2, 3, 4}},
        {"short request reads zeros", Request(9, 2, 6),
         {0, 9, 0, 0, 0, 6, 1, 0x86, 0, 0, 0, 0}},
        {"bytes past 11 are not echoed", Request(10, 9, 16, {0, 1, 0, 1, 2, 0xAB, 0xCD}),
         {0, 10, 0, 0, 0, 6, 1, 0x90, 0, 1, 0, 1}},
    };
    SocketHandle client = Client();
    for (const Case& c : cases) {
        Send(client, c.request);
        EXPECT_EQ(Receive(client), c.reply) << c.name;
    }
}

TEST_F(RealTimeDiscoveryListener, EachSenderGathersItsOwnRequest) {
    Bytes identify = Request(0x0202, 2, 127);
    struct Case {
        const char* what;
        Bytes stray;  // what another host sends just before the identify request
    };
    const Case cases[] = {
        {"the first piece of a request", Slice(Request(0x0101, 6, 3, {0, 0x20, 0, 1}), 0, 7)},
        {"one byte", Bytes(1, 0x55)},
        {"a header asking for 65535 bytes", Request(0x0303, 0xFFFF, 3)},
    };
    for (const Case& c : cases) {
        SocketHandle other = Client();
        SocketHandle asking = Client();
        Send(other, c.stray);
        Send(asking, identify);
        Bytes reply = Receive(asking);
        ASSERT_EQ(reply.size(), 176u) << c.what;
        EXPECT_EQ(Slice(reply, 0, 8), Bytes({2, 2, 0, 0, 0, 170, 1, 127})) << c.what;
        EXPECT_TRUE(NothingWithin(other, 100)) << c.what;
    }

    // A request in pieces is continued by its own sender only, and answered to it.
    SocketHandle first = Client();
    SocketHandle second = Client();
    Bytes request = Request(0x0101, 6, 3, {0, 0x20, 0, 1});
    Send(first, Slice(request, 0, 7));
    Send(second, Slice(request, 7, 12));
    EXPECT_TRUE(NothingWithin(second, 100));
    EXPECT_TRUE(NothingWithin(first, 100));
    Send(first, Slice(request, 7, 12));
    EXPECT_EQ(Receive(first), Bytes({1, 1, 0, 0, 0, 6, 1, 0x83, 0, 0x20, 0, 1}));
    EXPECT_TRUE(NothingWithin(second, 100));

    // A datagram too long for the listener drops what its own sender gathered only.
    Send(first, Slice(request, 0, 7));
    Send(second, Bytes(600, 7));
    Send(first, Slice(request, 7, 12));
    EXPECT_EQ(Receive(first), Bytes({1, 1, 0, 0, 0, 6, 1, 0x83, 0, 0x20, 0, 1}));
}

TEST_F(RealTimeDiscoveryListener, PartialRequestNotContinuedInTimeIsDiscarded) {
    DebugScreenProbe probe;
    SocketHandle client = Client();
    Bytes request = Request(0x0404, 6, 3, {0, 1, 0, 1});
    Send(client, Request(0x0303, 0xFFFF, 3));  // would lock this sender out for good
    std::this_thread::sleep_for(QuickServer().config.discovery.partialRequestWait * 2);
    Send(client, request);
    EXPECT_EQ(Receive(client), Bytes({4, 4, 0, 0, 0, 6, 1, 0x83, 0, 1, 0, 1}));
    if (probe.open()) {
        Ipv4Endpoint clientAddress{};
        LocalEndpoint(client, &clientAddress);
        std::string discarded = "\r\n<UDP partial request from 127.0.0.1:" +
                                std::to_string(clientAddress.port) + " discarded, 8 bytes>";
        EXPECT_TRUE(Eventually([&] { return HasTrace(probe.blocks(), discarded); }));
    }
}

TEST_F(RealTimeDiscoveryListener, LengthFieldSaysWhenTheRequestIsComplete) {
    SocketHandle client = Client();
    Send(client, Request(0x0202, 128, 4, {0, 1, 0, 2}));
    EXPECT_TRUE(NothingWithin(client, 300));  // 122 bytes are still missing
    Send(client, Bytes(121, 0xEE));
    EXPECT_TRUE(NothingWithin(client, 200));  // one still missing
    Send(client, Bytes(1, 0xEE));
    Bytes reply = Receive(client);
    EXPECT_EQ(reply, Bytes({2, 2, 0, 0, 0, 6, 1, 0x84, 0, 1, 0, 2}));
}

TEST_F(RealTimeDiscoveryListener, DroppedRequestTakesWhatItGatheredAlong) {
    struct Case {
        const char* name;
        std::vector<Bytes> dropped;  // sent before the fresh request
    };
    Bytes longHeader = Request(0x0E0E, 600, 3, {0, 0, 0, 1});  // asks for 606 bytes
    const Case cases[] = {
        {"datagram over 512 bytes", {Slice(Request(0x0E0E, 6, 3, {0, 0, 0, 1}), 0, 7), Bytes(513, 1)}},
        {"gathering past 512 bytes", {longHeader, Bytes(500, 2), Bytes(10, 3)}},
    };
    for (const Case& c : cases) {
        SocketHandle client = Client();
        for (const Bytes& datagram : c.dropped) Send(client, datagram);
        EXPECT_TRUE(NothingWithin(client, 200)) << c.name;
        // Had anything been kept, this request would be read behind it.
        Send(client, Request(0x0F0F, 6, 3, {0, 5, 0, 1}));
        EXPECT_EQ(Receive(client), Bytes({0x0F, 0x0F, 0, 0, 0, 6, 1, 0x83, 0, 5, 0, 1})) << c.name;
    }
}

TEST_F(RealTimeDiscoveryListener, RequestThatFindsTheTableFullIsDropped) {
    // Stand-ins for 32 requests still being answered.
    std::vector<DiscoveryHandle> busy;
    for (int i = 0; i < kDiscoveryTableSlots; ++i) busy.push_back(std::make_shared<DiscoveryRecord>());
    ServerState& server = QuickServer();
    {
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        for (const DiscoveryHandle& record : busy) ASSERT_TRUE(server.discoveries.Add(record));
    }
    SocketHandle client = Client();
    Send(client, Request(99, 6, 3, {0, 0, 0, 1}));
    EXPECT_TRUE(NothingWithin(client, 300));
    EXPECT_EQ(DiscoveryCount(QuickServer()), kDiscoveryTableSlots);
    {
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        for (int i = 0; i < kDiscoveryTableSlots; ++i) EXPECT_NE(server.discoveries.Slot(i), nullptr);
        for (const DiscoveryHandle& record : busy) server.discoveries.Remove(record.get());
    }
    // Room again: the next request is answered, and nothing of the dropped one is left.
    Send(client, Request(100, 6, 3, {0, 0, 0, 1}));
    EXPECT_EQ(Receive(client), Bytes({0, 100, 0, 0, 0, 6, 1, 0x83, 0, 0, 0, 1}));
}

// The reply and watchdog threads on a request handed over as the listener does it.
TEST_F(RealTimeDiscoveryListener, WatchdogThatGivesUpWaitingDoesNotFreeABusyReply) {
    DebugScreenProbe probe;
    SocketHandle client = Client();
    auto record = std::make_shared<DiscoveryRecord>();
    record->server = &QuickServer();
    Bytes request = Request(0x0303, 6, 3, {0, 0, 0, 1});
    std::memcpy(record->data, request.data(), request.size());
    record->receivedLength = static_cast<int>(request.size());
    LocalEndpoint(client, &record->sender);
    record->reply.Begin();
    {
        std::lock_guard<RankedMutex> hold(QuickServer().sessionLock);
        ASSERT_TRUE(QuickServer().discoveries.Add(record));
    }
    {
        // The reply thread waits for the image longer than its watchdog waits for it.
        ImageLockHeldElsewhere hold(QuickServer());
        std::thread(DiscoverReply_Thread, record).detach();
        std::thread(DiscoverWDog_Thread, record).detach();
        ASSERT_TRUE(Eventually([] { return DiscoveryCount(QuickServer()) == 0; }));
        const DiscoveryTiming& timing = QuickServer().config.discovery;
        std::this_thread::sleep_for(timing.replyEndPoll * timing.replyEndPolls * 5);
        // The table and the watchdog let go; the waiting reply thread still holds it.
        EXPECT_TRUE(Eventually([&] { return record.use_count() == 2; }));
    }
    // The reply still goes out, from the record the watchdog let go of, and the reply
    // thread frees it as it ends.
    EXPECT_EQ(Receive(client), Bytes({3, 3, 0, 0, 0, 6, 1, 0x83, 0, 0, 0, 1}));
    std::weak_ptr<DiscoveryRecord> watched = record;
    record.reset();
    EXPECT_TRUE(Eventually([&] { return watched.expired(); }));
    if (probe.open()) {
        bool flagOne = false;
        for (const std::string& b : probe.blocks()) {
            std::string text(b.c_str());
            flagOne = flagOne || (text.rfind("\r\n<Rundown 127.0.0.1:", 0) == 0 &&
                                  text.find(", Close=0, flag=1, idle=301>") != std::string::npos);
        }
        EXPECT_TRUE(flagOne);
    }
}

class RealTimeDiscoveryListenerWithRoomForSlowSenders : public RealTimeDiscoveryListener {
protected:
    RealTimeDiscoveryListenerWithRoomForSlowSenders() { server_ = &PatientGatheringServer(); }
};

// Senders of split requests, one more than the gatherer has room for, each sending its
// two halves in turn: those that found room are answered; the one turned away gets
// nothing for either half (its tail starts no request of its own). When it is heard again
// is the gatherer's own test, on a clock of its own.
TEST_F(RealTimeDiscoveryListenerWithRoomForSlowSenders, SendersOfSplitRequestsBeyondTheRoomDoNotStarveEachOther) {
    const int senders = kDiscoveryTableSlots + 1;
    std::vector<SocketHandle> clients;
    for (int i = 0; i < senders; ++i) {
        clients.push_back(Client());
        SetReceiveTimeout(clients.back(), 30000);  // only a guard: a loaded host may be slow
    }
    for (int i = 0; i < senders; ++i) Send(clients[i], Slice(RequestOfSender(i), 0, 7));
    for (int i = 0; i < senders; ++i) Send(clients[i], Slice(RequestOfSender(i), 7, 12));
    for (int i = 0; i < kDiscoveryTableSlots; ++i) ASSERT_EQ(Receive(clients[i]), EchoOfSender(i)) << i;
    // Once a request sent after everything else is answered, the late tail was dealt with.
    Send(clients[0], RequestOfSender(0));
    ASSERT_EQ(Receive(clients[0]), EchoOfSender(0));
    EXPECT_TRUE(NothingWithin(clients.back(), 500));
}

class RealTimeDiscoveryListenerUnderFlood : public RealTimeDiscoveryListener {
protected:
    RealTimeDiscoveryListenerUnderFlood() { server_ = &PatientServer(); }
};

// A refused sender flooding the port, and empty and oversized datagrams from an allowed
// one, cost the listener no pause: an allowed identify behind them all is answered.
TEST_F(RealTimeDiscoveryListenerUnderFlood, AllowedIdentifyIsAnsweredBehindRefusedAndEmptyTraffic) {
    if (!SecondAddressSendsItsOwnDatagrams()) GTEST_SKIP() << "127.0.0.2 cannot be told apart here";
    SocketHandle refused = Client(kSecondLoopback);
    SocketHandle allowed = Client();
    for (int i = 0; i < 25; ++i) {
        Send(refused, Bytes());
        Send(refused, Bytes(600, 0xAA));
        Send(refused, Request(0x0505, 6, 127, {0, 0, 0, 0}));
        Send(allowed, Bytes());
    }
    Send(allowed, Bytes(600, 0xBB));
    Send(allowed, Request(0x0606, 6, 127, {0, 0, 0, 0}));
    Bytes reply = Receive(allowed);
    ASSERT_EQ(reply.size(), 176u);
    EXPECT_EQ(Slice(reply, 0, 8), Bytes({6, 6, 0, 0, 0, 170, 1, 127}));
    EXPECT_TRUE(NothingWithin(refused, 100));
}

class RealTimeDiscoveryListenerUnderBudget : public RealTimeDiscoveryListener {
protected:
    RealTimeDiscoveryListenerUnderBudget() { server_ = &StingyServer(); }
};

// One address floods the port with identify requests while another asks now and then:
// past its budget the flood is dropped at no pause and counted, so each request of the
// quiet address is answered behind it, and the flooder gets nothing past its budget.
TEST_F(RealTimeDiscoveryListenerUnderBudget, QuietSenderIsAnsweredThroughAFlood) {
    if (!SecondAddressSendsItsOwnDatagrams()) GTEST_SKIP() << "127.0.0.2 cannot be told apart here";
    SocketHandle flooder = Client(kSecondLoopback);
    SocketHandle quiet = Client();
    const Bytes identify = Request(0x0707, 2, 127);  // 8 bytes, as a flood is cheapest
    for (int i = 0; i < 2; ++i) {
        Send(flooder, identify);
        ASSERT_EQ(Receive(flooder).size(), 176u) << "within the budget " << i;
    }
    const std::uint64_t overBudget = server_->counters.discoveryOverBudget.load();
    const int kFlood = 100;
    for (std::uint8_t round = 0; round < 2; ++round) {
        for (int i = 0; i < kFlood; ++i) Send(flooder, identify);
        Send(quiet, Request(round, 2, 127));
        Bytes reply = Receive(quiet);
        ASSERT_EQ(reply.size(), 176u) << "round " << int{round};
        EXPECT_EQ(reply[1], round);
    }
    EXPECT_TRUE(NothingWithin(flooder, 100));
    EXPECT_TRUE(Eventually([&] { return server_->counters.discoveryOverBudget.load() - overBudget == 2 * kFlood; }));
}

// What one turn of the listener makes of each datagram. Only a receive that fails without
// naming a sender is a failure, the one step the listener pauses after besides a
// hand-over: nothing a refused sender sends is, neither is an empty or oversized
// datagram, nor a request over its address's budget (which is counted).
TEST(DiscoveryListenerStep, OnlyAFailingReceiveIsAFailure) {
    ASSERT_EQ(StartSockets(), 0);
    const Bytes request = RequestOfSender(7);
    const Bytes head = Slice(request, 0, 7);
    const Bytes tail = Slice(request, 7, 12);
    struct Case {
        const char* name;
        ServerState* server;
        std::vector<Bytes> datagrams;
        std::vector<DiscoveryStep> steps;
    };
    const Case cases[] = {
        {"refused: empty", &RefusingServer(), {Bytes()}, {DiscoveryStep::kRefused}},
        {"refused: over 512 bytes", &RefusingServer(), {Bytes(600, 1)}, {DiscoveryStep::kRefused}},
        {"refused: a request", &RefusingServer(), {request}, {DiscoveryStep::kRefused}},
        {"empty", &QuickServer(), {Bytes()}, {DiscoveryStep::kIgnored}},
        {"over 512 bytes", &QuickServer(), {Bytes(513, 1)}, {DiscoveryStep::kDropped}},
        {"a request in two", &QuickServer(), {head, tail},
         {DiscoveryStep::kGathered, DiscoveryStep::kHandedOver}},
        {"an empty datagram between the halves", &QuickServer(), {head, Bytes(), tail},
         {DiscoveryStep::kGathered, DiscoveryStep::kIgnored, DiscoveryStep::kHandedOver}},
        {"an oversized datagram between the halves drops the head", &QuickServer(),
         {head, Bytes(600, 1), tail},
         {DiscoveryStep::kGathered, DiscoveryStep::kDropped, DiscoveryStep::kGathered}},
        {"a third request at once is over the budget of two", &StingyServer(), {request, request, request},
         {DiscoveryStep::kHandedOver, DiscoveryStep::kHandedOver, DiscoveryStep::kOverBudget}},
        {"a request in pieces uses one of the budget, its first", &StingyServer(),
         {head, tail, head, Bytes(), tail, head},
         {DiscoveryStep::kGathered, DiscoveryStep::kHandedOver, DiscoveryStep::kGathered, DiscoveryStep::kIgnored,
          DiscoveryStep::kHandedOver, DiscoveryStep::kOverBudget}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t overBudget = c.server->counters.discoveryOverBudget.load();
        SocketHandle listener = OpenUdpSocket();
        SocketHandle client = OpenUdpSocket();
        Ipv4Endpoint at{};
        ASSERT_EQ(BindSocket(listener, {kLoopback, 0}), 0);
        ASSERT_EQ(LocalEndpoint(listener, &at), 0);
        SetReceiveTimeout(listener, 3000);  // a datagram that never came fails the step
        ASSERT_EQ(BindSocket(client, {kLoopback, 0}), 0);
        DiscoveryGatherer gatherer(c.server->config.discovery);
        for (std::size_t i = 0; i < c.datagrams.size(); ++i) {
            int error = 0;
            SendToSocket(client, c.datagrams[i].data(), c.datagrams[i].size(), at, &error);
            EXPECT_EQ(ReceiveDiscoveryDatagram(*c.server, gatherer, listener), c.steps[i]) << i;
        }
        EXPECT_EQ(c.server->counters.discoveryOverBudget.load() - overBudget,
                  static_cast<std::uint64_t>(std::count(c.steps.begin(), c.steps.end(), DiscoveryStep::kOverBudget)));
        EXPECT_TRUE(Eventually([&] { return DiscoveryCount(*c.server) == 0; }));
        CloseSocket(client);
        CloseSocket(listener);
    }

    // A socket that cannot receive datagrams at all.
    SocketHandle failing = OpenTcpSocket();
    DiscoveryGatherer gatherer(QuickServer().config.discovery);
    EXPECT_EQ(ReceiveDiscoveryDatagram(QuickServer(), gatherer, failing), DiscoveryStep::kFailed);
    CloseSocket(failing);
}

TEST(DiscoveryReply, IdentifyReplyCarriesTheLengthAndTheRequestHeader) {
    std::uint8_t request[512] = {0xAB, 0xCD, 0x12, 0x34, 0, 6, 0xFF, 127};
    std::uint8_t reply[265];
    std::memset(reply, 0x5A, sizeof(reply));
    RegisterImageAreas& scratch = *QuickServer().discoveryScratch;
    EXPECT_EQ(BuildDiscoveryReply(request, reply, ServedImageOf(QuickServer()), scratch), 176u);
    EXPECT_EQ(Bytes(reply, reply + 8), Bytes({0xAB, 0xCD, 0x12, 0x34, 0, 170, 0xFF, 127}));
    EXPECT_EQ(Bytes(reply + 176, reply + 265), Bytes(89, 0));  // nothing written past 176
}

// The gatherer under pressure, on a clock of its own (partial wait 1 s). Each sender's
// request is 12 bytes, sent whole or as a head of 7 and a tail of 5; a complete request
// must hold exactly its sender's bytes.
TEST(DiscoveryGathering, SendersBeyondTheRoomWaitTheirTurnWithoutPushingOthersOut) {
    enum Piece { kHead, kTail, kWhole };
    struct Step {
        int sender;
        int ms;
        Piece piece;
    };
    using Steps = std::vector<Step>;
    auto each = [](int first, int last, int ms, Piece piece) {
        Steps steps;
        for (int i = first; i <= last; ++i) steps.push_back({i, ms, piece});
        return steps;
    };
    auto join = [](std::initializer_list<Steps> parts) {
        Steps steps;
        for (const Steps& part : parts) steps.insert(steps.end(), part.begin(), part.end());
        return steps;
    };
    auto concat = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> all;
        for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto range = [](int first, int last) {
        std::vector<int> senders;
        for (int i = first; i <= last; ++i) senders.push_back(i);
        return senders;
    };
    const int full = kDiscoveryTableSlots;  // senders 0 to full - 1 fill the room
    struct Case {
        const char* name;
        Steps steps;
        std::vector<int> answered;  // senders whose request completed, in order
        int stillGathering;
    };
    Steps inPairs;
    for (int i = 0; i <= full; ++i) inPairs = join({inPairs, {{i, i, kHead}, {i, i, kTail}}});
    const Case cases[] = {
        {"halves in turn, one sender too many", join({each(0, full, 0, kHead), each(0, full, 10, kTail)}),
         range(0, full - 1), 0},
        {"each request whole before the next begins", inPairs, range(0, full), 0},
        {"room an answered request frees is taken",
         join({each(0, full - 1, 0, kHead), {{0, 5, kTail}, {full, 10, kHead}, {full, 20, kTail}},
               each(1, full - 1, 30, kTail)}),
         concat({{0}, {full}, range(1, full - 1)}), 0},
        {"turned away until quiet for the wait",
         join({each(0, full - 1, 0, kHead), {{full, 10, kWhole}}, each(0, full - 1, 20, kTail),
               {{full, 500, kWhole}, {full, 1499, kWhole}, {full, 2500, kWhole}}}),
         concat({range(0, full - 1), {full}}), 0},
        {"quiet for exactly the wait is heard again",
         join({each(0, full - 1, 0, kHead), {{full, 10, kWhole}}, each(0, full - 1, 20, kTail),
               {{full, 1010, kWhole}}}),
         concat({range(0, full - 1), {full}}), 0},
        {"stale requests make room, live ones stay",
         join({each(0, 15, 0, kHead), each(16, full - 1, 600, kHead), {{full, 1000, kHead}},
               each(16, full, 1100, kTail)}),
         range(16, full), 0},
    };
    ServerState& server = QuickServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryTiming timing = server.config.discovery;
        timing.partialRequestWait = std::chrono::milliseconds(1000);
        DiscoveryGatherer gatherer(timing);
        const DiscoveryGatherer::Clock::time_point start{};
        std::vector<int> answered;
        for (const Step& step : c.steps) {
            const Ipv4Endpoint sender{0x0A000001u + static_cast<std::uint32_t>(step.sender),
                                      static_cast<std::uint16_t>(40000 + step.sender)};
            const Bytes request = RequestOfSender(step.sender);
            const Bytes piece = step.piece == kHead   ? Slice(request, 0, 7)
                                : step.piece == kTail ? Slice(request, 7, 12)
                                                      : request;
            DiscoveryHandle record =
                gatherer.RequestOf(server, sender, start + std::chrono::milliseconds(step.ms)).record;
            EXPECT_LE(gatherer.Count(), kDiscoveryTableSlots);
            if (record == nullptr) continue;
            EXPECT_EQ(record->sender.address, sender.address);
            if (gatherer.Append(*record, piece.data(), static_cast<int>(piece.size())) !=
                GatherResult::kComplete) {
                continue;
            }
            EXPECT_EQ(Bytes(record->data, record->data + record->receivedLength), request)
                << "sender " << step.sender;
            answered.push_back(step.sender);
            EXPECT_EQ(record.use_count(), 1) << "the gatherer still holds an answered request";
        }
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(gatherer.Count(), c.stillGathering);
    }
}

// The record holds exactly one receive buffer: a request that fills it to the last byte
// is answered, one byte more is refused without touching what was gathered.
TEST(DiscoveryGathering, RequestFillingTheRecordExactlyIsCompleteOneByteMoreIsRefused) {
    const Bytes head = {0, 1, 0, 0, 0x01, 0xFA, 1, 3};  // length 506: 512 bytes in all
    struct Case {
        const char* what;
        std::vector<int> sizes;  // datagram sizes after the 8-byte head
        std::vector<GatherResult> results;
        int gathered;
    };
    const Case cases[] = {
        {"whole in one more datagram", {504}, {GatherResult::kComplete}, 512},
        {"in two more", {500, 4}, {GatherResult::kMore, GatherResult::kComplete}, 512},
        {"one byte past the record", {500, 5}, {GatherResult::kMore, GatherResult::kTooLong}, 508},
        {"long datagram past the record", {505}, {GatherResult::kTooLong}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscoveryRecord record;
        ASSERT_EQ(AddDatagram(record, head.data(), static_cast<int>(head.size())), GatherResult::kMore);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            Bytes body(static_cast<std::size_t>(c.sizes[i]), static_cast<std::uint8_t>(i + 1));
            EXPECT_EQ(AddDatagram(record, body.data(), c.sizes[i]), c.results[i]);
        }
        EXPECT_EQ(record.receivedLength, c.gathered);
        EXPECT_EQ(Bytes(record.data, record.data + 8), head);
    }
}

// The budget of one address on a clock of its own: one request every 500 ms, four at
// once. Each row: at that moment, an address asks so many times, and so many are let in.
TEST(DiscoveryBudget, TokensFillAtTheRateUpToTheBurst) {
    struct Ask {
        int ms;
        std::uint32_t address;
        int asks;
        int granted;
    };
    struct Case {
        const char* name;
        DiscoveryBudgetRule rule;
        std::vector<Ask> asks;
    };
    const std::uint32_t a = 0x0A000001u;
    const std::uint32_t b = 0x0A000002u;
    const DiscoveryBudgetRule service = DiscoveryTiming{}.budget;
    const Case cases[] = {
        {"the service's budget", service, {{0, a, 5, 4}, {0, b, 1, 1}, {499, a, 1, 0}, {500, a, 2, 1}, {1000, a, 1, 1},
                                          {1250, a, 1, 0}}},
        {"idle time buys no more than the burst", service, {{0, a, 4, 4}, {60000, a, 6, 4}, {60499, a, 1, 0}}},
        {"asking over the budget uses none of it", service, {{0, a, 4, 4}, {100, a, 50, 0}, {500, a, 1, 1}}},
        {"a burst of one", {std::chrono::milliseconds(1000), 1}, {{0, a, 2, 1}, {999, a, 1, 0}, {1000, a, 1, 1}}},
        {"no burst counts as one", {std::chrono::milliseconds(1000), 0}, {{0, a, 2, 1}, {1000, a, 1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryBudget budget(c.rule);
        const DiscoveryBudget::Clock::time_point start{};
        for (const Ask& ask : c.asks) {
            int granted = 0;
            for (int i = 0; i < ask.asks; ++i) {
                granted += budget.Take(ask.address, start + std::chrono::milliseconds(ask.ms)) ? 1 : 0;
            }
            EXPECT_EQ(granted, ask.granted) << "at " << ask.ms << " ms";
        }
    }
}

// Many addresses, as forged ones may be: the table never holds more than its room, full
// buckets are forgotten first, and an address that used its budget is the last to go.
TEST(DiscoveryBudget, TableStaysBoundedAndKeepsTheEmptiestBuckets) {
    // Later, every bucket but the drained one is full again and makes room: from the
    // moment it is full (500 ms on), or after it.
    for (int laterMs : {500, 600}) {
        SCOPED_TRACE(std::to_string(laterMs) + " ms on");
        DiscoveryBudget budget(DiscoveryTiming{}.budget);
        const DiscoveryBudget::Clock::time_point start{};
        const std::uint32_t drained = 0x0A000001u;
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(budget.Take(drained, start));
        for (std::uint32_t k = 0; k < 3 * DiscoveryBudget::kAddresses; ++k) {
            EXPECT_TRUE(budget.Take(0x0B000000u + k, start)) << k;
            ASSERT_LE(budget.Tracked(), DiscoveryBudget::kAddresses);
        }
        EXPECT_FALSE(budget.Take(drained, start)) << "the drained bucket was forgotten";
        const auto later = start + std::chrono::milliseconds(laterMs);
        EXPECT_TRUE(budget.Take(0x0C000000u, later));
        EXPECT_EQ(budget.Tracked(), 2);
        EXPECT_TRUE(budget.Take(drained, later));
        EXPECT_FALSE(budget.Take(drained, later));
    }
}

// Drops over the budget are traced the first time and then a line a second at most,
// each line with the drops since the one before.
TEST(DiscoveryBudget, DropsAreTracedALineASecondWithTheirCount) {
    DebugScreenProbe probe;
    if (!probe.open()) GTEST_SKIP() << "no trace viewer here";
    OverBudgetTrace trace;
    const OverBudgetTrace::Clock::time_point start{};
    for (int ms : {0, 10, 500, 999, 1000, 1200, 1900, 2500}) {
        trace.Note("10.9.9.9", 4000, start + std::chrono::milliseconds(ms));
    }
    const std::string line = "\r\n<UDP request from 10.9.9.9:4000 dropped: its address is over its budget (";
    std::vector<std::string> counts;
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& text : Traces(probe)) {
            if (text.rfind(line, 0) == 0) counts.push_back(text.substr(line.size(), text.find(' ', line.size()) - line.size()));
        }
        return counts.size() >= 3;
    }));
    EXPECT_EQ(counts, (std::vector<std::string>{"1", "4", "3"}));
}

// The gatherer on a clock of its own with the service's budget: one address sends a
// request every 5 ms for 3 s, whole from one port or as first pieces from ever new ports
// (which would take the room if they could), while a quiet address asks every 700 ms. The
// flooder is let in four times at once and then once each 500 ms, 9 times in all; the
// quiet address is heard every time; the flood's drops are counted.
TEST(DiscoveryGathering, FloodingAddressGetsItsShareAndAQuietOneIsAlwaysHeard) {
    struct Case {
        const char* name;
        bool firstPiecesFromNewPorts;
    };
    const Case cases[] = {{"whole requests from one port", false}, {"first pieces from ever new ports", true}};
    ServerState& server = QuickServer();
    const Bytes request = RequestOfSender(3);
    const Bytes head = Slice(request, 0, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryTiming timing;  // the service's budget and partial wait
        DiscoveryGatherer gatherer(timing);
        const DiscoveryGatherer::Clock::time_point start{};
        const std::uint64_t overBudget = server.counters.discoveryOverBudget.load();
        int flooderLetIn = 0;
        int quietHeard = 0;
        const int kFloodMs = 3000;
        for (int ms = 0; ms < kFloodMs; ms += 5) {
            const auto now = start + std::chrono::milliseconds(ms);
            const std::uint16_t port = static_cast<std::uint16_t>(c.firstPiecesFromNewPorts ? 20000 + ms / 5 : 20000);
            DiscoveryHandle record = gatherer.RequestOf(server, {0x0A000001u, port}, now).record;
            if (record != nullptr) {
                ++flooderLetIn;
                const Bytes& piece = c.firstPiecesFromNewPorts ? head : request;
                gatherer.Append(*record, piece.data(), static_cast<int>(piece.size()));
            }
            if (ms % 700 != 0) continue;
            DiscoveryHandle asked = gatherer.RequestOf(server, {0x0A000002u, 30000}, now).record;
            ASSERT_NE(asked, nullptr) << "the quiet address refused at " << ms << " ms";
            EXPECT_EQ(gatherer.Append(*asked, request.data(), static_cast<int>(request.size())),
                      GatherResult::kComplete);
            ++quietHeard;
        }
        EXPECT_EQ(flooderLetIn, 9);
        EXPECT_EQ(quietHeard, 5);
        EXPECT_EQ(server.counters.discoveryOverBudget.load() - overBudget,
                  static_cast<std::uint64_t>(kFloodMs / 5 - flooderLetIn));
        // Once the flood ends the flooder too is heard again, at its next 500 ms.
        EXPECT_NE(gatherer.RequestOf(server, {0x0A000001u, 20000}, start + std::chrono::milliseconds(kFloodMs)).record,
                  nullptr);
    }
}

// A master's values and the heartbeat's count survive any number of discovery identify
// replies, each of which carries the same fresh identity as an identify over TCP, which
// still clears and refills the image served.
TEST(DiscoveryReply, LeavesTheImageAndTheHeartbeatWhereTcpIdentifyClearsThem) {
    using namespace std::chrono_literals;
    const std::string noSettings = ::testing::TempDir() + "tesk-no-such-folder/TESKMod.ini";
    SamplerFigures figures;
    char address[kLocalAddressSize] = "10.1.2.3";
    LiveStatus live{FakeSteadyClock::Now};
    FillMemory fill;
    const PublishedSources sources = SystemSources(noSettings, figures, address, live, fill);
    PublishedRefresh refresh(sources);
    DataImage data;
    const ServedImage served{data, refresh};
    auto scratch = std::make_unique<RegisterImageAreas>();
    auto request = [](std::uint8_t function, std::uint16_t start, std::uint16_t value) {
        Bytes bytes = Request(0x0101, 6, function, {static_cast<std::uint8_t>(start >> 8),
                                                    static_cast<std::uint8_t>(start & 0xFF),
                                                    static_cast<std::uint8_t>(value >> 8),
                                                    static_cast<std::uint8_t>(value & 0xFF)});
        bytes.resize(kRequestBufferSize, 0);
        return bytes;
    };
    // A read of one register or coil, as a master makes it.
    auto read = [&](std::uint8_t function, std::uint16_t at) {
        ModbusReply reply = ProcessRequest(request(function, at, 1).data(), served);
        return function == 1 ? std::uint16_t{reply.bytes[9]} : GetBigEndian16(reply.bytes + 9);
    };
    const Bytes identify = request(kIdentifyFunction, 0, 0);
    struct Case {
        const char* path;
        int identifies;
        std::uint16_t reg300, coil7, heartbeat;  // read 500 ms after the last identify
    };
    const Case cases[] = {
        {"discovery", 3, 4242, 1, 37},  // 17 written, then 2 s of ticks
        {"identify over TCP", 1, 0, 0, 5},
    };
    Bytes discoveryReply;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const bool discovery = std::string(c.path) == "discovery";
        ProcessRequest(request(6, 300, 4242).data(), served);
        ProcessRequest(request(5, 7, 0xFF00).data(), served);
        ProcessRequest(request(6, 1, 17).data(), served);  // where the heartbeat goes on from
        Bytes reply;
        for (int i = 0; i < c.identifies; ++i) {
            FakeSteadyClock::Advance(500ms);
            if (discovery) {
                std::uint8_t bytes[kReplyBufferSize];
                reply.assign(bytes, bytes + BuildDiscoveryReply(identify.data(), bytes, served, *scratch));
            } else {
                ModbusReply answer = ProcessRequest(identify.data(), served);
                reply.assign(answer.bytes, answer.bytes + answer.size);
            }
        }
        FakeSteadyClock::Advance(500ms);
        EXPECT_EQ(read(3, 300), c.reg300);
        EXPECT_EQ(read(1, 7) & 1, c.coil7);
        EXPECT_EQ(read(3, 1), c.heartbeat);
        ASSERT_EQ(reply.size(), kIdentifyReplySize);
        EXPECT_EQ(std::string(reply.begin() + identify::kLocalAddress, reply.begin() + identify::kHostName),
                  Padded("10.1.2.3", 16));
        if (discovery) discoveryReply = reply;
        else EXPECT_EQ(Slice(reply, 8, kIdentifyReplySize), Slice(discoveryReply, 8, kIdentifyReplySize));
    }
}

}  // namespace
