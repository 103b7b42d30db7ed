// Reading the access list and asking it about an address.
#include "server/access_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

TEST(AccessList, ListsAllowWhatTheyHoldAndNothingElse) {
    struct Case {
        const char* text;
        bool restricted;
        std::vector<std::string> unread;
        std::vector<std::uint32_t> allowed;
        std::vector<std::uint32_t> refused;
    };
    const Case cases[] = {
        {"", false, {}, {Ip(10, 0, 0, 1), Ip(127, 0, 0, 1)}, {}},
        {" ; ;", false, {}, {Ip(10, 0, 0, 1)}, {}},
        {"127.0.0.1", true, {}, {Ip(127, 0, 0, 1)}, {Ip(127, 0, 0, 2), Ip(10, 0, 0, 1)}},
        {"10.1.0.0/16; 192.168.5.7", true, {},
         {Ip(10, 1, 0, 0), Ip(10, 1, 255, 255), Ip(192, 168, 5, 7)},
         {Ip(10, 2, 0, 0), Ip(192, 168, 5, 8)}},
        {"10.1.2.3/16", true, {}, {Ip(10, 1, 99, 99)}, {Ip(10, 0, 2, 3)}},  // host bits ignored
        {"0.0.0.0/0", true, {}, {Ip(1, 2, 3, 4), Ip(255, 255, 255, 255)}, {}},
        {"127.0.0.2/32;host.example;10.0.0.1/33;10.0.0.1/;1.2.3", true,
         {"host.example", "10.0.0.1/33", "10.0.0.1/", "1.2.3"}, {Ip(127, 0, 0, 2)},
         {Ip(127, 0, 0, 1), Ip(10, 0, 0, 1)}},
        // Nothing readable refuses everyone rather than allowing everyone.
        {"localhost;300.1.1.1", true, {"localhost", "300.1.1.1"}, {},
         {Ip(127, 0, 0, 1), Ip(10, 0, 0, 1)}},
    };
    for (const Case& c : cases) {
        AccessListReport report;
        AccessList list = ParseAccessList(c.text, &report);
        EXPECT_EQ(list.restricted, c.restricted) << c.text;
        EXPECT_EQ(report.unread, c.unread) << c.text;
        for (std::uint32_t a : c.allowed) EXPECT_TRUE(list.Allows(a)) << c.text << " " << a;
        for (std::uint32_t a : c.refused) EXPECT_FALSE(list.Allows(a)) << c.text << " " << a;
    }
}

}  // namespace
