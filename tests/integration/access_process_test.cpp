// The access list of a running service: masters and discovery senders on loopback
// addresses 127.0.0.1 and 127.0.0.2, one on the list and one not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_list_text.h"
#include "debug_screen_probe.h"
#include "server_under_test.h"

namespace {

// True when a read from that address is answered; false when the service closed the
// connection without a reply.
bool ReadAnswered(std::uint32_t address, std::uint16_t port) {
    SocketHandle master = MasterFrom(address, port);
    EXPECT_NE(master, 0u);
    if (master == 0) return false;
    std::string reply = Exchange(master, Frame(1, 3, 500, 1), 11);
    CloseSocket(master);
    return reply.size() == 11;
}

// True when an echo request over UDP from that address is answered.
bool DiscoveryAnswered(std::uint32_t address, std::uint16_t port) {
    SocketHandle s = OpenUdpSocket();
    EXPECT_EQ(BindSocket(s, {address, 0}), 0);
    SetReceiveTimeout(s, 1500);
    std::string request = Frame(2, 3, 0, 1);
    int error = 0;
    SendToSocket(s, request.data(), request.size(), {kLoopback, port}, &error);
    char reply[300];
    Ipv4Endpoint from{};
    int n = ReceiveFromSocket(s, reply, sizeof(reply), &from, &error);
    CloseSocket(s);
    return n == 12;
}

class AccessProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(StartSockets(), 0); }
};

TEST_F(AccessProcess, OnlyAddressesOnTheListAreServed) {
    struct Case {
        std::string allow;
        bool first;   // 127.0.0.1 served
        bool second;  // 127.0.0.2 served
    };
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"127.0.0.2/32; not-an-address", false, true},
        {"127.0.0.0/8", true, true},
        {"nothing;readable/99", false, false},
        // Its last entry ends past 2047 characters, where a cut would leave 127.0.0.2/3,
        // which holds 127.0.0.1.
        {AccessListOfLength(2036) + "127.0.0.2/32", false, true},
    };
    const bool secondSender = SecondAddressSendsItsOwnDatagrams();
    for (const Case& c : cases) {
        std::uint16_t port = FreePort();
        std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n[ACCESS]\nAllow=" + c.allow + "\n";
        ServerUnderTest server(settings.c_str());
        ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
        SCOPED_TRACE(c.allow.substr(c.allow.size() > 40 ? c.allow.size() - 40 : 0));
        EXPECT_EQ(ReadAnswered(kLoopback, port), c.first);
        EXPECT_EQ(ReadAnswered(kSecondLoopback, port), c.second);
        EXPECT_EQ(DiscoveryAnswered(kLoopback, port), c.first);
        if (secondSender) {
            EXPECT_EQ(DiscoveryAnswered(kSecondLoopback, port), c.second);
        }
    }
}

TEST_F(AccessProcess, RefusedMastersTakeNoSlot) {
    std::uint16_t port = FreePort();
    std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n[ACCESS]\nAllow=127.0.0.1\n";
    ServerUnderTest server(settings.c_str());
    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
    // More refused masters than the table has slots, all still connected on their side.
    std::vector<SocketHandle> refused;
    for (int i = 0; i < 40; ++i) {
        if (SocketHandle s = MasterFrom(kSecondLoopback, port)) refused.push_back(s);
    }
    EXPECT_TRUE(ReadAnswered(kLoopback, port));
    for (SocketHandle s : refused) CloseSocket(s);
}

// With a share per address, a master's third connection closes its first, used longest
// ago; another address's master is served beside them.
TEST_F(AccessProcess, AddressAtItsShareClosesItsOwnOldest) {
    std::uint16_t port = FreePort();
    std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n[ACCESS]\nMaxSessionsPerAddress=2\n";
    ServerUnderTest server(settings.c_str());
    ASSERT_TRUE(server.Start({"-S"}, port)) << server.Output();
    std::vector<SocketHandle> own;
    for (std::uint16_t t = 1; t <= 3; ++t) {
        own.push_back(MasterFrom(kLoopback, port));
        ASSERT_NE(own.back(), 0u);
        EXPECT_EQ(Exchange(own.back(), Frame(t, 3, 500, 1), 11).size(), 11u) << t;
    }
    EXPECT_TRUE(ClosedByPeer(own[0]));
    EXPECT_EQ(Exchange(own[1], Frame(4, 3, 500, 1), 11).size(), 11u);
    EXPECT_EQ(Exchange(own[2], Frame(5, 3, 500, 1), 11).size(), 11u);
    EXPECT_TRUE(ReadAnswered(kSecondLoopback, port));
    for (SocketHandle s : own) CloseSocket(s);
}

}  // namespace
