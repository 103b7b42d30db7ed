#include "measure/host_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(HostDescription, CopyCutTextKeepsTheFieldTerminatedAndWhole) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string n31(31, 'a');
    const Case cases[] = {
        {"short", "host-1", "host-1"},
        {"exactly 31", n31, n31},
        {"32 is cut", n31 + "b", n31},
        {"much longer", std::string(200, 'x'), std::string(31, 'x')},
        {"empty", "", ""},
        // "\xC3\xA9" is one two-byte character that would straddle the cut.
        {"two-byte character at the cut", std::string(30, 'a') + "\xC3\xA9", std::string(30, 'a')},
        {"three-byte character at the cut", std::string(29, 'a') + "\xE2\x82\xAC" + "z",
         std::string(29, 'a')},
        {"character ending at the cut", std::string(29, 'a') + "\xC3\xA9" + "z",
         std::string(29, 'a') + "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        char field[kHostTextSize + 8];
        std::memset(field, '#', sizeof(field));
        CopyCutText(c.text, field, kHostTextSize);
        EXPECT_EQ(std::string(field), c.expected) << c.name;
        for (std::size_t i = kHostTextSize; i < sizeof(field); ++i)
            ASSERT_EQ(field[i], '#') << c.name << " wrote past the field at " << i;
    }
}

// The real sources of this system (Linux files, or the Windows calls under Wine).
TEST(HostDescription, ThisHostIsDescribed) {
    std::uint32_t total = 0, available = 0;
    ASSERT_TRUE(GetMemoryMb(&total, &available));
    EXPECT_GT(total, 0u);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, total);

    char host[kHostTextSize];
    char domain[kHostTextSize];
    std::memset(domain, '#', sizeof(domain));
    ASSERT_TRUE(GetHostAndDomain(host, domain));
    EXPECT_GT(std::strlen(host), 0u);
    EXPECT_EQ(std::strchr(host, '.'), nullptr) << host;
    EXPECT_LT(strnlen(domain, sizeof(domain)), sizeof(domain));

    char edition[kHostTextSize];
    std::memset(edition, '#', sizeof(edition));
    ASSERT_TRUE(GetOsEditionText(edition));
    EXPECT_LT(strnlen(edition, sizeof(edition)), sizeof(edition));
}
