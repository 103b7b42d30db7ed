// How the tools take replies, against peers played here on loopback: services that
// answer whole, in pieces, drop by drop or not at all, and discovery responders that
// send too much, too often, to another request or from another address.
#include "tool_exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_helpers.h"
#include "socket_exchange.h"
#include "status_fields.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A port argument is a whole number from 1 to 65535, never cut to 16 bits.
TEST(ToolArguments, PortIsAWholeNumberFromOneTo65535) {
    constexpr int kRefused = -1;
    const std::pair<const char*, int> cases[] = {
        {"5111", 5111},     {"1", 1},          {"65535", 65535},  {" 80", 80},
        {"0", kRefused},    {"65536", kRefused}, {"70647", kRefused}, {"-1", kRefused},
        {"51x", kRefused},  {"", kRefused},    {"80 ", kRefused},
    };
    for (auto [text, expected] : cases) {
        std::uint16_t port = 0;
        const bool taken = ParsePortArgument(text, &port);
        EXPECT_EQ(taken ? port : kRefused, expected) << '"' << text << '"';
        if (!taken) {
            EXPECT_EQ(port, 0) << "a refused argument is not stored";
        }
    }
}

class RealTimeToolExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }
};

// A reply frame's bytes and when to send them after the request has arrived.
struct Piece {
    std::chrono::milliseconds after;
    std::string bytes;
};

// A service on loopback that takes one connection and, for each request it receives,
// sends pieces; it closes the connection after its last script when close is set.
class ScriptedService {
public:
    ScriptedService(std::vector<std::vector<Piece>> scripts, bool close)
        : listener_(ListenOnLoopback(1, &bound_)) {
        thread_ = std::thread([this, scripts, close] {
            SocketHandle link = AcceptWithin(listener_, 10000, 10000);
            if (link == 0) return;
            for (const std::vector<Piece>& script : scripts) {
                if (ReceiveBytes(link, 12).size() != 12) break;
                for (const Piece& piece : script) {
                    std::this_thread::sleep_for(piece.after);
                    if (stop_) break;
                    SendAll(link, piece.bytes);
                }
            }
            if (!close) {
                while (!stop_) std::this_thread::sleep_for(10ms);
            }
            CloseSocket(link);
        });
    }
    ~ScriptedService() {
        stop_ = true;
        thread_.join();
        CloseSocket(listener_);
    }

    // A client connected to the service.
    SocketHandle Connect() {
        SocketHandle socket = OpenTcpSocket();
        EXPECT_EQ(ConnectBy(socket, {kLoopback, bound_.port}, Clock::now() + 5s), 0);
        return socket;
    }

private:
    Ipv4Endpoint bound_{};
    SocketHandle listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A read reply of one register (11 bytes) for transaction 1.
const std::string kReply("\0\1\0\0\0\5\1\3\2\x12\x34", 11);

ReplyLimits Limits(std::chrono::milliseconds perReply, std::chrono::milliseconds run) {
    return {perReply, run, Clock::now() + run};
}

TEST_F(RealTimeToolExchange, AReplyMustBeWholeWithinItsLimitHoweverItsBytesAreSpread) {
    std::vector<Piece> drip;
    for (char c : kReply) drip.push_back({150ms, std::string(1, c)});
    struct Case {
        const char* name;
        std::vector<Piece> script;
        bool close;
        ExchangeOutcome outcome;
    };
    const Case cases[] = {
        {"whole at once", {{0ms, kReply}}, false, ExchangeOutcome::kReply},
        {"in pieces within the limit",
         {{0ms, kReply.substr(0, 3)}, {50ms, kReply.substr(3, 5)}, {50ms, kReply.substr(8)}}, false,
         ExchangeOutcome::kReply},
        // Each byte comes well within the limit, the whole reply far beyond it.
        {"one byte at a time", drip, false, ExchangeOutcome::kReplyTimedOut},
        {"silence", {}, false, ExchangeOutcome::kReplyTimedOut},
        {"half a reply, then the end", {{0ms, kReply.substr(0, 9)}}, true, ExchangeOutcome::kClosed},
        {"a length no frame has", {{0ms, std::string("\0\1\0\0\0\0\1", 7)}}, false,
         ExchangeOutcome::kNotAFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedService service({c.script}, c.close);
        SocketHandle socket = service.Connect();
        std::string reply;
        Exchanged exchanged = ExchangeFrame(socket, ReadRequest(1, 0, 1), Limits(600ms, 10s), &reply);
        EXPECT_EQ(exchanged.outcome, c.outcome);
        if (c.outcome == ExchangeOutcome::kReply) {
            EXPECT_EQ(reply, kReply);
        }
        CloseSocket(socket);
    }
}

// Every reply comes within its own limit, but together they outlast the run.
TEST_F(RealTimeToolExchange, TheRunEndsAtItsLimitThoughEachReplyIsInTime) {
    ScriptedService service({{{400ms, kReply}}, {{400ms, kReply}}, {{400ms, kReply}}}, false);
    SocketHandle socket = service.Connect();
    const ReplyLimits limits = Limits(1000ms, 1000ms);
    std::vector<ExchangeOutcome> outcomes;
    std::string reply;
    for (int i = 0; i < 3; ++i) {
        outcomes.push_back(ExchangeFrame(socket, ReadRequest(1, 0, 1), limits, &reply).outcome);
    }
    EXPECT_EQ(outcomes, (std::vector<ExchangeOutcome>{ExchangeOutcome::kReply, ExchangeOutcome::kReply,
                                                      ExchangeOutcome::kRunTimedOut}));
    CloseSocket(socket);
}

TEST_F(RealTimeToolExchange, FailuresAreNamed) {
    const ReplyLimits limits{3000ms, 10000ms, Clock::now()};
    struct Case {
        Exchanged exchanged;
        const char* text;
    };
    const Case cases[] = {
        {{ExchangeOutcome::kReplyTimedOut, 0}, "no reply within 3 s"},
        {{ExchangeOutcome::kRunTimedOut, 0}, "no reply before the run's limit of 10 s"},
        {{ExchangeOutcome::kClosed, 0}, "the service closed the connection"},
        {{ExchangeOutcome::kReceiveFailed, 10054}, "receiving failed (error 10054)"},
        {{ExchangeOutcome::kNotAFrame, 0}, "the reply is no Modbus TCP frame"},
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeFailure(c.exchanged, limits), c.text);
}

TEST_F(RealTimeToolExchange, ConnectsAreGivenUpAtTheirDeadline) {
    ConnectTargets targets;
    ASSERT_TRUE(targets.ready()) << "no listener, or no connect could be left unanswered, on loopback";
    struct Case {
        const char* name;
        std::uint16_t port;
        int result;
    };
    const Case cases[] = {
        {"accepted", targets.listening(), 0},
        {"refused", targets.refusing(), kSocketErrorRefused},
        {"never answered", targets.unanswered(), kConnectTimedOut},
    };
    for (const Case& c : cases) {
        SocketHandle socket = OpenTcpSocket();
        EXPECT_EQ(ConnectBy(socket, {kLoopback, c.port}, Clock::now() + 300ms), c.result) << c.name;
        CloseSocket(socket);
    }
}

// --- discovery ------------------------------------------------------------------------

constexpr std::uint32_t kOtherLoopback = 0x7F000002;  // 127.0.0.2

// An identify reply for transaction with that host name.
std::string IdentifyReply(std::uint16_t transaction, const std::string& hostName) {
    std::string reply(kIdentifyReplySize, '\0');
    reply[frame::kTransaction] = static_cast<char>(transaction >> 8);
    reply[frame::kTransaction + 1] = static_cast<char>(transaction & 0xFF);
    reply[frame::kLength + 1] = static_cast<char>(kIdentifyReplyLength);
    reply[frame::kUnit] = 1;
    reply[frame::kFunction] = static_cast<char>(kIdentifyFunction);
    reply.replace(identify::kHostName, hostName.size(), hostName);
    return reply;
}

// A UDP socket on a loopback address; datagrams from it come from that address.
SocketHandle UdpOn(std::uint32_t address, Ipv4Endpoint* bound = nullptr) {
    SocketHandle socket = OpenUdpSocket();
    EXPECT_NE(socket, 0u);
    EXPECT_EQ(BindSocket(socket, {address, 0}), 0);
    Ipv4Endpoint local{};
    LocalEndpoint(socket, &local);
    if (bound != nullptr) *bound = local;
    return socket;
}

void SendDatagram(SocketHandle from, const std::string& bytes, Ipv4Endpoint to) {
    int error = 0;
    EXPECT_EQ(SendToSocket(from, bytes.data(), bytes.size(), to, &error), static_cast<int>(bytes.size()))
        << error;
}

// The sender address a datagram from socket shows when it arrives at collector.
std::uint32_t SenderSeen(SocketHandle socket, SocketHandle collector, Ipv4Endpoint collectorAddress) {
    SendDatagram(socket, "probe", collectorAddress);
    char buffer[16];
    Ipv4Endpoint from{};
    int error = 0;
    if (WaitForReadable(collector, 5000) != 1) return 0;
    if (ReceiveFromSocket(collector, buffer, sizeof(buffer), &from, &error) != 5) return 0;
    return from.address;
}

std::vector<std::string> HostNames(const std::vector<DiscoveryAnswer>& answers) {
    std::vector<std::string> names;
    for (const DiscoveryAnswer& a : answers) {
        const std::size_t end = a.reply.find('\0', identify::kHostName);
        names.push_back(a.reply.substr(identify::kHostName, end - identify::kHostName));
    }
    return names;
}

// What arrives before the deadline, in this order: datagrams that answer nothing
// first, then the answer and its repetitions, one from another port.
TEST_F(RealTimeToolExchange, DiscoveryKeepsOneAnswerPerResponderToItsOwnRequest) {
    const std::uint16_t transaction = 0x5A17;
    Ipv4Endpoint collectorAddress{};
    SocketHandle collector = UdpOn(kLoopback, &collectorAddress);
    SocketHandle service = UdpOn(kLoopback);
    SocketHandle again = UdpOn(kLoopback);  // the same service answering from another port

    SendDatagram(service, std::string(1000, 'x'), collectorAddress);  // too long
    SendDatagram(service, IdentifyReply(transaction, "cut").substr(0, 175), collectorAddress);
    SendDatagram(service, IdentifyReply(transaction + 1, "other request"), collectorAddress);
    std::string exception("\0\0\0\0\0\3\1\xFF\1", 9);
    exception[0] = static_cast<char>(transaction >> 8);
    exception[1] = static_cast<char>(transaction & 0xFF);
    SendDatagram(service, exception, collectorAddress);
    SendDatagram(service, IdentifyReply(transaction, "first"), collectorAddress);
    SendDatagram(service, IdentifyReply(transaction, "first"), collectorAddress);
    SendDatagram(again, IdentifyReply(transaction, "second"), collectorAddress);

    int error = -1;
    std::vector<DiscoveryAnswer> answers =
        CollectAnswers(collector, {transaction, kLoopback, false}, Clock::now() + 300ms, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(HostNames(answers), std::vector<std::string>{"first"});
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0].from.address, kLoopback);
    EXPECT_EQ(answers[0].reply, IdentifyReply(transaction, "first"));
    for (SocketHandle s : {collector, service, again}) CloseSocket(s);
}

// An answer from another address than the one asked counts only for a broadcast.
TEST_F(RealTimeToolExchange, AnswersFromAnotherAddressCountOnlyForABroadcast) {
    const std::uint16_t transaction = 0x0C0D;
    Ipv4Endpoint collectorAddress{};
    SocketHandle collector = UdpOn(kLoopback, &collectorAddress);
    SocketHandle service = UdpOn(kLoopback);
    SocketHandle other = UdpOn(kOtherLoopback);
    const std::uint32_t seen = SenderSeen(other, collector, collectorAddress);
    if (seen != kOtherLoopback) {
        for (SocketHandle s : {collector, service, other}) CloseSocket(s);
        GTEST_SKIP() << "this system sends from 127.0.0.2 as from another address (" << seen << ")";
    }
    struct Case {
        bool broadcast;
        std::vector<std::string> names;
    };
    const Case cases[] = {{false, {"asked"}}, {true, {"not asked", "asked"}}};
    for (const Case& c : cases) {
        SendDatagram(other, IdentifyReply(transaction, "not asked"), collectorAddress);
        SendDatagram(service, IdentifyReply(transaction, "asked"), collectorAddress);
        SendDatagram(other, IdentifyReply(transaction, "not asked again"), collectorAddress);
        int error = -1;
        std::vector<DiscoveryAnswer> answers =
            CollectAnswers(collector, {transaction, kLoopback, c.broadcast}, Clock::now() + 300ms, &error);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(HostNames(answers), c.names) << "broadcast " << c.broadcast;
    }
    for (SocketHandle s : {collector, service, other}) CloseSocket(s);
}

TEST(DiscoveryAnswer, OnlyAWholeIdentifyReplyToTheRequestFromWhoMayAnswer) {
    const Ipv4Endpoint asked{kLoopback, 40000}, other{kOtherLoopback, 40000};
    const std::string reply = IdentifyReply(0x1234, "svc");
    std::string exception("\x12\x34\0\0\0\3\1\xFF\1", 9);
    std::string longer = reply;
    longer[5] = static_cast<char>(171);
    longer += 'x';
    struct Case {
        const char* name;
        bool broadcast;
        Ipv4Endpoint from;
        std::string datagram;
        bool answers;
    };
    const Case cases[] = {
        {"the reply", false, asked, reply, true},
        {"from another port of the address asked", false, {kLoopback, 1}, reply, true},
        {"from another address", false, other, reply, false},
        {"from another address, to a broadcast", true, other, reply, true},
        {"another transaction", true, asked, IdentifyReply(0x1235, "svc"), false},
        {"one byte short", false, asked, reply.substr(0, 175), false},
        {"one byte more", false, asked, longer, false},
        {"an exception reply", false, asked, exception, false},
        {"nothing", false, asked, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnswersQuery({0x1234, kLoopback, c.broadcast}, c.from, c.datagram), c.answers) << c.name;
    }
}

// Datagrams that keep coming do not hold the collection beyond its deadline, and an
// answer among them still counts.
TEST_F(RealTimeToolExchange, DiscoveryEndsAtItsDeadlineWhileJunkKeepsComing) {
    Ipv4Endpoint collectorAddress{};
    SocketHandle collector = UdpOn(kLoopback, &collectorAddress);
    SocketHandle service = UdpOn(kLoopback);
    constexpr int kJunk = 60;  // 3 s of junk, far beyond the deadline
    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    std::thread junk([&] {
        for (int i = 0; i < kJunk && !stop; ++i) {
            SendDatagram(service, i == 2 ? IdentifyReply(9, "among the junk") : std::string(12, 'j'),
                         collectorAddress);
            ++sent;
            std::this_thread::sleep_for(50ms);
        }
    });
    int error = -1;
    std::vector<DiscoveryAnswer> answers =
        CollectAnswers(collector, {9, kLoopback, false}, Clock::now() + 400ms, &error);
    const int sentMeanwhile = sent;
    stop = true;
    junk.join();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(HostNames(answers), std::vector<std::string>{"among the junk"});
    EXPECT_LT(sentMeanwhile, kJunk) << "the collection waited for the junk to stop";
    CloseSocket(collector);
    CloseSocket(service);
}

TEST(DiscoveryTarget, BroadcastAddressesAreTheLimitedMulticastAndLocalSubnetOnes) {
    const std::vector<Ipv4AddressRow> rows = {
        {0x7F000001, 0xFF000000},  // 127.0.0.1/8
        {0x0A000005, 0xFF000000},  // 10.0.0.5/8
        {0x0A010101, 0xFFFFFFFF},  // 10.1.1.1/32
        {0xC0A80114, 0xFFFFFF00},  // 192.168.1.20/24
    };
    struct Case {
        const char* address;
        bool broadcast;
    };
    const Case cases[] = {
        {"255.255.255.255", true}, {"192.168.1.255", true}, {"10.255.255.255", true},
        {"224.0.0.1", true},       {"239.255.255.250", true},
        {"192.168.1.20", false},   {"192.168.2.255", false}, {"10.1.1.1", false},
        {"127.0.0.1", false},      {"192.168.1.254", false},
    };
    for (const Case& c : cases) {
        std::uint32_t address = 0;
        ASSERT_TRUE(ParseIpv4(c.address, &address));
        EXPECT_EQ(IsBroadcastAddress(address, rows), c.broadcast) << c.address;
    }
}

// Without an address, tesk_discover asks these: each subnet's broadcast address once.
TEST(DiscoveryTarget, EverySubnetsBroadcastAddressOnceAndNoneForHostOrPairRoutes) {
    const std::vector<Ipv4AddressRow> rows = {
        {0xC0A80114, 0xFFFFFF00},  // 192.168.1.20/24
        {0x7F000001, 0xFF000000},  // 127.0.0.1/8
        {0xC0A80115, 0xFFFFFF00},  // 192.168.1.21/24: the same subnet again
        {0x0A010101, 0xFFFFFFFF},  // 10.1.1.1/32
        {0x0A020202, 0xFFFFFFFE},  // 10.2.2.2/31
        {0x0A030305, 0xFFFFFFFC},  // 10.3.3.5/30
    };
    const std::vector<std::uint32_t> expected = {0x0A030307, 0x7FFFFFFF, 0xC0A801FF};
    EXPECT_EQ(SubnetBroadcastAddresses(rows), expected);
    EXPECT_TRUE(SubnetBroadcastAddresses({}).empty());
}

}  // namespace
