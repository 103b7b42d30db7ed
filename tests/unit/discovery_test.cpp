// Discovery over UDP in this process: a listener on loopback gathers requests from test
// clients and answers them through the reply and watchdog threads, with short ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug_screen_probe.h"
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

class DiscoveryListener : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(StartSockets(), 0);
    }

    void SetUp() override {
        ASSERT_TRUE(Eventually([] { return DiscoveryCount(QuickServer()) == 0; }));
        listener_ = OpenUdpSocket();
        ASSERT_NE(listener_, 0u);
        ASSERT_EQ(BindSocket(listener_, {kLoopback, 0}), 0);
        ASSERT_EQ(LocalEndpoint(listener_, &address_), 0);
        SetReceiveTimeout(listener_, 3000);  // only a backstop for stopping
        loop_ = std::thread([this] {
            DiscoveryGatherer gatherer(QuickServer().config.discovery.partialRequestWait);
            while (!stop_.load()) ListenOnce(QuickServer(), gatherer, listener_);
        });
    }

    void TearDown() override {
        stop_.store(true);
        // A datagram too long for the listener makes its receive fail at once.
        SocketHandle waker = Client();
        Send(waker, Bytes(600, 0));
        loop_.join();
        CloseSocket(listener_);
        for (SocketHandle client : clients_) CloseSocket(client);
        EXPECT_TRUE(Eventually([] { return DiscoveryCount(QuickServer()) == 0; }));
    }

    SocketHandle Client() {
        SocketHandle client = OpenUdpSocket();
        EXPECT_EQ(BindSocket(client, {kLoopback, 0}), 0);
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

    SocketHandle listener_ = 0;
    Ipv4Endpoint address_{};
    std::atomic<bool> stop_{false};
    std::thread loop_;
    std::vector<SocketHandle> clients_;
};

TEST_F(DiscoveryListener, IdentifyIsAnsweredFromAPortOfItsOwnAndRefillsTheImage) {
    DebugScreenProbe probe;
    SetHolding(500, 0x4242);
    SocketHandle client = Client();
    Send(client, Request(0x1234, 6, 127, {0, 0, 0, 0}));
    Ipv4Endpoint from{};
    Bytes reply = Receive(client, &from);

    ASSERT_EQ(reply.size(), 176u);
    EXPECT_EQ(Slice(reply, 0, 8), Bytes({0x12, 0x34, 0, 0, 0, 170, 1, 127}));
    EXPECT_EQ(from.address, kLoopback);
    EXPECT_NE(from.port, address_.port);
    EXPECT_EQ(GetHolding(500), 0);  // the identify request cleared what a master wrote
    {
        std::lock_guard<std::recursive_mutex> hold(DataLock);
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

TEST_F(DiscoveryListener, OtherFunctionCodesGetTheTwelveByteEcho) {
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

TEST_F(DiscoveryListener, EachSenderGathersItsOwnRequest) {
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

TEST_F(DiscoveryListener, PartialRequestNotContinuedInTimeIsDiscarded) {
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

TEST_F(DiscoveryListener, LengthFieldSaysWhenTheRequestIsComplete) {
    SocketHandle client = Client();
    Send(client, Request(0x0202, 128, 4, {0, 1, 0, 2}));
    EXPECT_TRUE(NothingWithin(client, 300));  // 122 bytes are still missing
    Send(client, Bytes(121, 0xEE));
    EXPECT_TRUE(NothingWithin(client, 200));  // one still missing
    Send(client, Bytes(1, 0xEE));
    Bytes reply = Receive(client);
    EXPECT_EQ(reply, Bytes({2, 2, 0, 0, 0, 6, 1, 0x84, 0, 1, 0, 2}));
}

TEST_F(DiscoveryListener, DroppedRequestTakesWhatItGatheredAlong) {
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

TEST_F(DiscoveryListener, RequestThatFindsTheTableFullIsDropped) {
    // Stand-ins for 32 requests still being answered.
    std::vector<DiscoveryRecord> busy(kDiscoveryTableSlots);
    ServerState& server = QuickServer();
    {
        std::lock_guard<std::mutex> hold(server.sessionLock);
        for (DiscoveryRecord& record : busy) ASSERT_TRUE(server.discoveries.Add(&record));
    }
    SocketHandle client = Client();
    Send(client, Request(99, 6, 3, {0, 0, 0, 1}));
    EXPECT_TRUE(NothingWithin(client, 300));
    EXPECT_EQ(DiscoveryCount(QuickServer()), kDiscoveryTableSlots);
    {
        std::lock_guard<std::mutex> hold(server.sessionLock);
        for (int i = 0; i < kDiscoveryTableSlots; ++i) EXPECT_NE(server.discoveries.Slot(i), nullptr);
        for (DiscoveryRecord& record : busy) server.discoveries.Remove(&record);
    }
    // Room again: the next request is answered, and nothing of the dropped one is left.
    Send(client, Request(100, 6, 3, {0, 0, 0, 1}));
    EXPECT_EQ(Receive(client), Bytes({0, 100, 0, 0, 0, 6, 1, 0x83, 0, 0, 0, 1}));
}

// The reply and watchdog threads on a request handed over as the listener does it.
TEST_F(DiscoveryListener, WatchdogThatGivesUpWaitingDoesNotFreeABusyReply) {
    DebugScreenProbe probe;
    SocketHandle client = Client();
    auto* record = new DiscoveryRecord();
    record->server = &QuickServer();
    Bytes request = Request(0x0303, 6, 3, {0, 0, 0, 1});
    std::memcpy(record->data, request.data(), request.size());
    record->receivedLength = static_cast<int>(request.size());
    LocalEndpoint(client, &record->sender);
    record->reply.Begin();
    record->holders.store(2);
    {
        std::lock_guard<std::mutex> hold(QuickServer().sessionLock);
        ASSERT_TRUE(QuickServer().discoveries.Add(record));
    }
    {
        // The reply thread waits for the image longer than its watchdog waits for it.
        std::lock_guard<std::recursive_mutex> hold(DataLock);
        std::thread(DiscoverReply_Thread, record).detach();
        std::thread(DiscoverWDog_Thread, record).detach();
        ASSERT_TRUE(Eventually([] { return DiscoveryCount(QuickServer()) == 0; }));
        const DiscoveryTiming& timing = QuickServer().config.discovery;
        std::this_thread::sleep_for(timing.replyEndPoll * timing.replyEndPolls * 5);
    }
    // The reply still goes out, from the record the watchdog let go of.
    EXPECT_EQ(Receive(client), Bytes({3, 3, 0, 0, 0, 6, 1, 0x83, 0, 0, 0, 1}));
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

TEST(DiscoveryReply, IdentifyReplyCarriesTheLengthAndTheRequestHeader) {
    std::uint8_t request[512] = {0xAB, 0xCD, 0x12, 0x34, 0, 6, 0xFF, 127};
    std::uint8_t reply[265];
    std::memset(reply, 0x5A, sizeof(reply));
    EXPECT_EQ(BuildDiscoveryReply(request, reply, QuickServer().sources), 176u);
    EXPECT_EQ(Bytes(reply, reply + 8), Bytes({0xAB, 0xCD, 0x12, 0x34, 0, 170, 0xFF, 127}));
    EXPECT_EQ(Bytes(reply + 176, reply + 265), Bytes(89, 0));  // nothing written past 176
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

}  // namespace
