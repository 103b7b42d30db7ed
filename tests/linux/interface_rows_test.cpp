// The Linux address table built from an interface list as getifaddrs gives it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/linux/interface_rows.h"

namespace {

// An interface list of IPv4 and IPv6 entries, linked in the order they were added.
class InterfaceList {
public:
    void AddIpv4(const char* address, const char* mask) {
        sockaddr_in& a = v4_.emplace_back();
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        sockaddr_in& m = v4_.emplace_back();
        m.sin_family = AF_INET;
        inet_pton(AF_INET, mask, &m.sin_addr);
        Link(reinterpret_cast<sockaddr*>(&a), reinterpret_cast<sockaddr*>(&m));
    }
    void AddIpv6() {
        sockaddr_in6& a = v6_.emplace_back();
        a.sin6_family = AF_INET6;
        Link(reinterpret_cast<sockaddr*>(&a), nullptr);
    }
    void AddWithoutAddress() { Link(nullptr, nullptr); }
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

private:
    void Link(sockaddr* address, sockaddr* mask) {
        ifaddrs& entry = entries_.emplace_back();
        entry = ifaddrs{};
        entry.ifa_addr = address;
        entry.ifa_netmask = mask;
        if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &entry;
    }
    std::deque<sockaddr_in> v4_;  // deques keep the addresses where they are
    std::deque<sockaddr_in6> v6_;
    std::deque<ifaddrs> entries_;
};

TEST(InterfaceRows, Ipv4EntriesSortedByAddress) {
    InterfaceList list;
    list.AddIpv4("192.168.1.10", "255.255.255.0");
    list.AddIpv6();
    list.AddWithoutAddress();
    list.AddIpv4("127.0.0.1", "255.0.0.0");
    list.AddIpv4("10.0.0.2", "255.0.0.0");
    std::vector<Ipv4AddressRow> rows;
    ASSERT_TRUE(Ipv4RowsFromInterfaces(list.head(), rows, 33));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].address, 0x0A000002u);
    EXPECT_EQ(rows[0].mask, 0xFF000000u);
    EXPECT_EQ(rows[1].address, 0x7F000001u);
    EXPECT_EQ(rows[2].address, 0xC0A8010Au);
    EXPECT_EQ(rows[2].mask, 0xFFFFFF00u);
}

TEST(InterfaceRows, MoreAddressesThanRoomFailTheRead) {
    InterfaceList list;
    for (int i = 1; i <= 34; ++i) {
        std::string address = "10.0.0." + std::to_string(i);
        list.AddIpv4(address.c_str(), "255.255.255.0");
    }
    std::vector<Ipv4AddressRow> rows;
    EXPECT_FALSE(Ipv4RowsFromInterfaces(list.head(), rows, 33));
    InterfaceList fits;
    for (int i = 1; i <= 33; ++i) {
        std::string address = "10.0.0." + std::to_string(i);
        fits.AddIpv4(address.c_str(), "255.255.255.0");
    }
    EXPECT_TRUE(Ipv4RowsFromInterfaces(fits.head(), rows, 33));
    EXPECT_EQ(rows.size(), 33u);
}

}  // namespace
