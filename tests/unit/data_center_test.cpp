// Data-center connections in this process: the test plays the data center on loopback
// and drives the passes of the data-center loop itself, one at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/connection.h"
#include "server/data_center.h"
#include "sysinfo/register_image.h"
#include "loopback_helpers.h"
#include "platform/socket.h"
#include "polling.h"
#include "socket_exchange.h"
#include "quick_server.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Announcement, HostNameAtByteEightZerosAfterIt) {
    const std::string longest(31, 'n');
    const std::string tooLong(40, 'x');
    struct Case {
        std::string name;
        std::string sent;  // what the name field carries before its zeros
    };
    const Case cases[] = {{"", ""}, {"node-7", "node-7"}, {longest, longest}, {tooLong, tooLong.substr(0, 31)}};
    for (const Case& c : cases) {
        std::uint8_t message[kAnnouncementSize];
        std::memset(message, 0xEE, sizeof(message));
        BuildAnnouncement(c.name.c_str(), message);
        EXPECT_EQ(Bytes(message, message + 8), Bytes({0, 0, 0, 0, 0, 64, 1, 0x7E})) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(message + 8), c.sent.size()), c.sent);
        EXPECT_EQ(Bytes(message + 8 + c.sent.size(), message + kAnnouncementSize),
                  Bytes(kAnnouncementSize - 8 - c.sent.size(), 0))
            << c.name;
    }
}

class RealTimeDataCenterLink : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(StartSockets(), 0);
    }

    void SetUp() override {
        listener_ = ListenOnLoopback(16, &address_);
        ASSERT_NE(listener_, 0u);
        BuildAnnouncement("dc-test-host", announcement_);
    }

    void TearDown() override {
        attempts_.reset();  // closes what is still going on
        for (SocketHandle s : accepted_) CloseSocket(s);
        EXPECT_TRUE(Eventually([this] { return AllRecordsFree(); }));
        CloseSocket(listener_);
    }

    struct HostSetting {
        const char* address;
        std::uint16_t port;
        std::uint16_t sendPeriod;
    };

    // A server of its own for hosts, as the settings would configure it; it lives as long
    // as the process, as the threads that serve its connections may.
    void Configure(const std::vector<HostSetting>& hosts) {
        ServerConfig config = QuickServerConfig();
        DataCenterTableData& table = config.dataCenters;
        for (const HostSetting& h : hosts) {
            DataCenterHost& host = table.hosts[table.count++];
            std::strncpy(host.address, h.address, sizeof(host.address) - 1);
            host.port = h.port;
            host.sendPeriod = h.sendPeriod;
        }
        // Never freed, and reachable to the end: the list itself is never destroyed.
        static auto* kept = new std::vector<ServerState*>();
        kept->push_back(new ServerState(config));
        server_ = kept->back();
    }

    ServerState& Server() { return *server_; }

    bool AllRecordsFree() {
        for (const std::weak_ptr<ConnectionRecord>& record : Server().dataCenterRecords) {
            if (!record.expired()) return false;
        }
        return true;
    }

    struct HostState {
        bool connected;
        std::uint16_t countdown;
    };

    HostState Host(int index) {
        std::lock_guard<RankedMutex> hold(Server().sessionLock);
        return {Server().dataCenterHosts[index].connected, Server().dataCenterHosts[index].countdown};
    }

    // One pass and the pause after it, as the data-center thread runs them.
    void PassAndPause(std::chrono::milliseconds pause) {
        RunDataCenterPass(Server(), *attempts_, announcement_);
        AwaitDataCenterAttempts(Server(), *attempts_, announcement_, pause);
    }

    // One pass, with a pause that lasts until the pass's attempts have ended (on
    // loopback they end at once).
    void Pass() {
        RunDataCenterPass(Server(), *attempts_, announcement_);
        do {
            AwaitDataCenterAttempts(Server(), *attempts_, announcement_, std::chrono::milliseconds(1));
        } while (attempts_->Pending());
    }

    bool ConnectionWaiting() { return WaitForReadable(listener_, 0) == 1; }

    // Runs passes until the service has connected; the number of passes (0: not within
    // limit passes).
    int PassesUntilConnected(int limit) {
        for (int pass = 1; pass <= limit; ++pass) {
            Pass();
            if (WaitForReadable(listener_, 100) == 1) return pass;
        }
        return 0;
    }

    // Accepts the service's connection and reads its announcement.
    SocketHandle AcceptAnnounced(Bytes* announcement) {
        Ipv4Endpoint peer{};
        int error = 0;
        SocketHandle link = AcceptSocket(listener_, &peer, &error);
        EXPECT_NE(link, 0u) << error;
        if (link == 0) return 0;
        accepted_.push_back(link);
        SetReceiveTimeout(link, 5000);
        *announcement = ReceiveBytes<Bytes>(link, kAnnouncementSize);
        return link;
    }

    // The opening of most tests here: the listener as the only host, with the send period
    // given, armed, and passes run until the service connects (in the eleventh); then
    // its connection accepted and its announcement read. 0 when no connection came.
    SocketHandle FirstConnection(std::uint16_t sendPeriod, Bytes* announcement) {
        Configure({{"127.0.0.1", address_.port, sendPeriod}});
        ArmDataCenterHosts(Server());
        const int passes = PassesUntilConnected(20);
        EXPECT_EQ(passes, 11) << "send period " << sendPeriod;
        if (passes == 0) return 0;
        return AcceptAnnounced(announcement);
    }

    void Close(SocketHandle link) {
        CloseSocket(link);
        accepted_.erase(std::find(accepted_.begin(), accepted_.end(), link));
    }

    Bytes Expected() const { return Bytes(announcement_, announcement_ + kAnnouncementSize); }

    SocketHandle listener_ = 0;
    Ipv4Endpoint address_{};
    std::uint8_t announcement_[kAnnouncementSize];
    std::vector<SocketHandle> accepted_;
    std::unique_ptr<DataCenterAttempts> attempts_ = std::make_unique<DataCenterAttempts>();
    ServerState* server_ = &QuickServer();  // until Configure names the hosts
};

TEST_F(RealTimeDataCenterLink, AnnouncesInTheEleventhPassAndServesRequests) {
    Bytes announcement;
    SocketHandle link = FirstConnection(3, &announcement);
    ASSERT_NE(link, 0u);
    EXPECT_EQ(announcement, Expected());
    EXPECT_EQ(Exchange(link, Frame<Bytes>(1, 6, 600, 0x4321), 12), Frame<Bytes>(1, 6, 600, 0x4321));
    EXPECT_EQ(Exchange(link, Frame<Bytes>(2, 3, 600, 1), 11), Bytes({0, 2, 0, 0, 0, 5, 1, 3, 2, 0x43, 0x21}));
    EXPECT_EQ(Exchange(link, Frame<Bytes>(3, 7, 0, 0), 9), Bytes({0, 3, 0, 0, 0, 3, 1, 0x87, 1}));
    EXPECT_TRUE(Host(0).connected);

    // While connected the countdown runs out and no second connection is made.
    for (int i = 0; i < 5; ++i) Pass();
    EXPECT_EQ(Host(0).countdown, 0);
    EXPECT_FALSE(ConnectionWaiting());
}

TEST_F(RealTimeDataCenterLink, ReconnectsTheSendPeriodPlusOnePassesAfterAClose) {
    for (std::uint16_t period : {0, 1, 4}) {
        Bytes announcement;
        SocketHandle link = FirstConnection(period, &announcement);
        ASSERT_NE(link, 0u) << period;
        Close(link);
        // The watchdog makes the host due again once the session has ended.
        ASSERT_TRUE(Eventually([&] { return !Host(0).connected && AllRecordsFree(); })) << period;
        EXPECT_EQ(Host(0).countdown, period);
        EXPECT_EQ(PassesUntilConnected(20), period + 1) << period;
        SocketHandle again = AcceptAnnounced(&announcement);
        EXPECT_EQ(announcement, Expected()) << period;
        Close(again);
        ASSERT_TRUE(Eventually([&] { return !Host(0).connected && AllRecordsFree(); }));
    }
}

TEST_F(RealTimeDataCenterLink, SilentDataCenterIsDisconnectedAndAnnouncedToAgain) {
    Bytes announcement;
    SocketHandle link = FirstConnection(2, &announcement);
    ASSERT_NE(link, 0u);
    EXPECT_TRUE(ClosedByPeer(link));  // after the idle limit
    Close(link);  // as a data center does when its connection ends
    ASSERT_TRUE(Eventually([&] { return !Host(0).connected && AllRecordsFree(); }));
    EXPECT_EQ(PassesUntilConnected(20), 3);
    SocketHandle again = AcceptAnnounced(&announcement);
    EXPECT_EQ(announcement, Expected());
    EXPECT_EQ(Exchange(again, Frame<Bytes>(4, 6, 601, 7), 12), Frame<Bytes>(4, 6, 601, 7));
}

TEST_F(RealTimeDataCenterLink, HostsThatCannotBeReachedAreRetriedAfterTheSendPeriod) {
    const std::uint16_t closed = FreePort();
    struct Case {
        const char* name;
        HostSetting host;
        std::vector<std::uint16_t> countdowns;  // after passes 11 to 17
    };
    const std::vector<std::uint16_t> everyThird = {2, 1, 0, 2, 1, 0, 2};
    const std::vector<std::uint16_t> everyPass = {0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"nothing listens", {"127.0.0.1", closed, 3}, everyThird},
        {"a name is not looked up", {"localhost", address_.port, 3}, everyThird},
        {"port 0", {"127.0.0.1", 0, 3}, everyThird},
        {"empty address", {"", address_.port, 0}, everyPass},
        {"nothing listens, period 0", {"127.0.0.1", closed, 0}, everyPass},
    };
    for (const Case& c : cases) {
        Configure({c.host});
        ArmDataCenterHosts(Server());
        for (int pass = 1; pass <= 10; ++pass) Pass();
        std::vector<std::uint16_t> seen;
        for (int pass = 11; pass <= 17; ++pass) {
            Pass();
            seen.push_back(Host(0).countdown);
        }
        EXPECT_EQ(seen, c.countdowns) << c.name;
        EXPECT_FALSE(Host(0).connected) << c.name;
        EXPECT_FALSE(ConnectionWaiting()) << c.name;
        EXPECT_TRUE(AllRecordsFree()) << c.name;
    }
}

TEST_F(RealTimeDataCenterLink, UnreachableFirstHostDoesNotKeepTheOthersFromConnecting) {
    Configure({{"127.0.0.1", FreePort(), 5}, {"localhost", address_.port, 5},
               {"127.0.0.1", address_.port, 5}});
    ArmDataCenterHosts(Server());
    EXPECT_EQ(PassesUntilConnected(20), 11);
    Bytes announcement;
    ASSERT_NE(AcceptAnnounced(&announcement), 0u);
    EXPECT_EQ(announcement, Expected());
    EXPECT_FALSE(Host(0).connected);
    EXPECT_FALSE(Host(1).connected);
    EXPECT_TRUE(Host(2).connected);
    EXPECT_FALSE(ConnectionWaiting());  // exactly one connection
}

// The first host never answers: its attempt goes on beside the passes until its connect
// time-out, while the second host is connected and reconnected on its own schedule.
TEST_F(RealTimeDataCenterLink, HostThatDoesNotAnswerDelaysNoOtherHost) {
    using namespace std::chrono_literals;
    UnansweredListener silent;
    ASSERT_TRUE(silent.ready()) << "no connect could be left unanswered on loopback";
    const std::uint16_t period = 2;
    Configure({{"127.0.0.1", silent.port(), period}, {"127.0.0.1", address_.port, period}});
    ArmDataCenterHosts(Server());
    for (int pass = 1; pass <= 10; ++pass) PassAndPause(1ms);
    const auto started = std::chrono::steady_clock::now();
    PassAndPause(20ms);
    EXPECT_TRUE(ConnectionWaiting()) << "the second host is connected in the eleventh pass";
    EXPECT_TRUE(attempts_->socket[0]) << "the first host's attempt goes on";
    EXPECT_EQ(Host(0).countdown, 0);
    EXPECT_FALSE(Host(0).connected);

    Bytes announcement;
    SocketHandle link = AcceptAnnounced(&announcement);
    ASSERT_NE(link, 0u);
    EXPECT_EQ(announcement, Expected());
    Close(link);
    ASSERT_TRUE(Eventually([&] { return !Host(1).connected && AllRecordsFree(); }));
    int passes = 0;
    while (passes < 20 && !ConnectionWaiting()) {
        PassAndPause(20ms);
        ++passes;
    }
    EXPECT_EQ(passes, period + 1) << "reconnected after its send period";
    SocketHandle again = AcceptAnnounced(&announcement);
    EXPECT_EQ(Exchange(again, Frame<Bytes>(7, 6, 603, 5), 12), Frame<Bytes>(7, 6, 603, 5));

    // The attempt ends at its time-out and counts as a failed one.
    while (attempts_->socket[0] && std::chrono::steady_clock::now() - started < 30s) {
        PassAndPause(20ms);
    }
    EXPECT_FALSE(attempts_->socket[0]);
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              Server().config.dataCenter.connectTimeout - 50ms)
        << "given up before its time-out";
    EXPECT_EQ(Host(0).countdown, period - 1);
    EXPECT_FALSE(Host(0).connected);
    EXPECT_FALSE(ConnectionWaiting());
}

TEST_F(RealTimeDataCenterLink, HostWaitsWhileTheLastConnectionsThreadsStillHoldItsRecord) {
    Bytes announcement;
    SocketHandle link = FirstConnection(0, &announcement);
    ASSERT_NE(link, 0u);
    {
        // The session blocks inside request processing while its watchdog times out,
        // resets the host and stops waiting for the session.
        ImageLockHeldElsewhere hold(Server());
        const Bytes request = Frame<Bytes>(5, 3, 0, 1);
        int error = 0;
        ASSERT_EQ(SendSocket(link, request.data(), request.size(), &error), 12);
        ASSERT_TRUE(Eventually([this] { return !Host(0).connected; }));
        const ServerTiming& timing = Server().config.server;
        std::this_thread::sleep_for(timing.sessionEndPoll * timing.sessionEndPolls * 5);
        ASSERT_FALSE(Server().dataCenterRecords[0].expired());
        for (int i = 0; i < 3; ++i) Pass();  // due, but the record is still in use
        EXPECT_FALSE(ConnectionWaiting());
        EXPECT_EQ(Host(0).countdown, 0);
    }
    // The session ends; the record is free and the next pass connects.
    EXPECT_TRUE(Eventually([this] { return AllRecordsFree(); }));
    EXPECT_EQ(PassesUntilConnected(3), 1);
    SocketHandle again = AcceptAnnounced(&announcement);
    EXPECT_EQ(announcement, Expected());
    EXPECT_EQ(Exchange(again, Frame<Bytes>(6, 6, 602, 9), 12), Frame<Bytes>(6, 6, 602, 9));
}

// Every connection to a host is served on a record of its own: the one after a
// connection its watchdog ended starts afresh, holds the host alone while it is served,
// and ends the same way when the data center closes it; each record is freed once its
// connection's threads have let go.
TEST_F(RealTimeDataCenterLink, EachConnectionHasARecordOfItsOwnFreedWhenItEnds) {
    Bytes announcement;
    SocketHandle first = FirstConnection(0, &announcement);
    ASSERT_NE(first, 0u);
    std::weak_ptr<ConnectionRecord> firstRecord = Server().dataCenterRecords[0];
    EXPECT_FALSE(firstRecord.expired());
    EXPECT_TRUE(ClosedByPeer(first));  // after the idle limit
    EXPECT_TRUE(Eventually([&] { return firstRecord.expired(); }));

    ASSERT_EQ(PassesUntilConnected(3), 1);
    SocketHandle second = AcceptAnnounced(&announcement);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(announcement, Expected());
    std::weak_ptr<ConnectionRecord> secondRecord = Server().dataCenterRecords[0];
    {
        ConnectionHandle record = secondRecord.lock();
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->closing.load()) << "the previous connection's end carried over";
        EXPECT_EQ(record->host, &Server().dataCenterHosts[0]);
    }
    EXPECT_EQ(Exchange(second, Frame<Bytes>(8, 6, 604, 3), 12), Frame<Bytes>(8, 6, 604, 3));
    for (int i = 0; i < 3; ++i) Pass();
    EXPECT_FALSE(ConnectionWaiting()) << "a second connection while the first is served";
    EXPECT_TRUE(Host(0).connected);
    EXPECT_EQ(Exchange(second, Frame<Bytes>(9, 3, 604, 1), 11), Bytes({0, 9, 0, 0, 0, 5, 1, 3, 2, 0, 3}));

    Close(second);
    EXPECT_TRUE(Eventually([&] { return secondRecord.expired() && !Host(0).connected; }));
    EXPECT_EQ(PassesUntilConnected(3), 1);
    SocketHandle third = AcceptAnnounced(&announcement);
    EXPECT_EQ(announcement, Expected());
    EXPECT_EQ(Exchange(third, Frame<Bytes>(10, 6, 604, 4), 12), Frame<Bytes>(10, 6, 604, 4));
}

}  // namespace

namespace {

// A reload's host lists, followed before a pass: a kept host keeps its connection, a new
// host is tried in the next pass, a host taken off the list has its connection closed.
TEST_F(RealTimeDataCenterLink, FollowsTheHostsOfAReload) {
    Bytes announcement;
    SocketHandle first = FirstConnection(5, &announcement);
    ASSERT_NE(first, 0u);
    Ipv4Endpoint secondAddress{};
    SocketHandle secondListener = ListenOnLoopback(16, &secondAddress);
    ASSERT_NE(secondListener, 0u);
    DataCenterTableData both{};
    both.count = 2;
    both.hosts[0] = DataCenterHost{"127.0.0.1", address_.port, 5};
    both.hosts[1] = DataCenterHost{"127.0.0.1", secondAddress.port, 5};

    ASSERT_TRUE(FollowDataCenterSettings(Server(), *attempts_, both));
    Pass();
    ASSERT_EQ(WaitForReadable(secondListener, 3000), 1);
    Ipv4Endpoint peer{};
    int error = 0;
    SocketHandle second = AcceptSocket(secondListener, &peer, &error);
    ASSERT_NE(second, 0u) << error;
    SetReceiveTimeout(second, 5000);
    EXPECT_EQ(ReceiveBytes<Bytes>(second, kAnnouncementSize), Expected());
    EXPECT_EQ(Exchange(first, Frame<Bytes>(1, 3, 600, 1), 11).size(), 11u);  // kept host, same link

    DataCenterTableData onlySecond{};
    onlySecond.count = 1;
    onlySecond.hosts[0] = both.hosts[1];
    ASSERT_TRUE(FollowDataCenterSettings(Server(), *attempts_, onlySecond));
    EXPECT_TRUE(ClosedByPeer(first));
    EXPECT_EQ(Exchange(second, Frame<Bytes>(2, 3, 600, 1), 11).size(), 11u);
    for (int i = 0; i < 3; ++i) Pass();
    EXPECT_FALSE(ConnectionWaiting());  // the host taken off is not tried again
    CloseSocket(second);
    CloseSocket(secondListener);
}

}  // namespace
