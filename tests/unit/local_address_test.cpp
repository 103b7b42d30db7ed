// Which local address a peer reaches: the matching rule on tables of rows, and this
// host's own table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/local_address.h"
#include "platform/socket.h"

namespace {

std::uint32_t Ip(const char* text) {
    std::uint32_t address = 0;
    EXPECT_TRUE(ParseIpv4(text, &address)) << text;
    return address;
}

TEST(LocalAddress, FirstRowWhoseSubnetHoldsThePeerWins) {
    // A host table as the system gives it: sorted by address.
    const std::vector<Ipv4AddressRow> host = {
        {Ip("0.0.0.0"), Ip("0.0.0.0")},  // an unset row would match everyone
        {Ip("10.1.0.7"), Ip("255.255.0.0")},
        {Ip("10.1.2.3"), Ip("255.255.255.0")},
        {Ip("127.0.0.1"), Ip("255.0.0.0")},
        {Ip("192.168.1.10"), Ip("255.255.255.0")},
    };
    struct Case {
        const char* peer;
        const char* local;
    };
    const Case cases[] = {
        {"192.168.1.50", "192.168.1.10"},  // on a subnet of the host
        {"192.168.2.50", "127.0.0.1"},     // on none
        {"8.8.8.8", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},  // loopback matches the loopback row itself
        {"127.5.6.7", "127.0.0.1"},
        {"10.1.2.99", "10.1.0.7"},  // both 10.1 rows hold it: table order decides
        {"10.1.9.9", "10.1.0.7"},
    };
    for (const Case& c : cases) {
        char text[16];
        FormatIpv4(MatchLocalAddress(Ip(c.peer), host.data(), host.size()), text);
        EXPECT_STREQ(text, c.local) << c.peer;
    }
}

TEST(LocalAddress, EmptyTableGivesLoopback) {
    EXPECT_EQ(MatchLocalAddress(Ip("192.168.1.50"), nullptr, 0), kLoopbackAddress);
}

TEST(LocalAddress, ThisHostsTableIsSortedAndHoldsLoopback) {
    std::vector<Ipv4AddressRow> rows;
    ASSERT_TRUE(ReadIpv4AddressTable(rows, kAddressTableRows));
    bool loopback = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            EXPECT_LE(rows[i - 1].address, rows[i].address) << i;
        }
        loopback = loopback || (rows[i].address == kLoopbackAddress && rows[i].mask == 0xFF000000u);
    }
    EXPECT_TRUE(loopback);

    char result[16];
    FindLocalAddress("127.0.0.1", result);
    EXPECT_STREQ(result, "127.0.0.1");
    // Every address of the host is reached from its own subnet as itself.
    for (const Ipv4AddressRow& row : rows) {
        if (row.address == 0 || row.mask == 0) continue;
        char peer[16];
        char expected[16];
        FormatIpv4(row.address, peer);
        FormatIpv4(MatchLocalAddress(row.address, rows.data(), rows.size()), expected);
        FindLocalAddress(peer, result);
        EXPECT_STREQ(result, expected) << peer;
    }
}

}  // namespace
