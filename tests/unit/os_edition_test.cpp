#include "platform/windows_edition.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint8_t kServer = 3;
constexpr std::uint16_t kIntel = 0;

OsVersionRecord Nt(std::uint32_t major, std::uint32_t minor, std::uint8_t productType,
                   std::uint16_t suiteMask = 0) {
    OsVersionRecord v;
    v.major = major;
    v.minor = minor;
    v.platformId = kPlatformNt;
    v.productType = productType;
    v.suiteMask = suiteMask;
    return v;
}

}  // namespace

TEST(OsEditionText, BuildsTheEditionOfEachKnownVersion) {
    struct Case {
        const char* name;
        OsVersionRecord version;
        std::uint32_t productInfo;
        std::uint16_t architecture;
        bool r2;
        const char* text;
    };
    const Case cases[] = {
        {"7 professional", Nt(6, 1, kProductWorkstation), 48, kIntel, false, "Windows 7 Professional"},
        {"2008 R2 enterprise", Nt(6, 1, kServer), 10, kIntel, false, "Server 2008 R2Enterprise"},
        {"vista business", Nt(6, 0, kProductWorkstation), 6, kIntel, false, "Vista Busines"},
        {"2008 datacenter", Nt(6, 0, kServer), 8, kIntel, false, "Server 2008 Datacenter"},
        {"6.2 professional", Nt(6, 2, kProductWorkstation), 48, kIntel, false, "Professional"},
        {"6.x unknown product", Nt(6, 1, kProductWorkstation), 99, kIntel, false, "Windows 7 "},
        {"6.x no product info", Nt(6, 3, kServer), 0, kIntel, false, ""},
        {"2003 enterprise", Nt(5, 2, kServer, 0x0002), 0, kIntel, false, "Server 2003Enterprise"},
        {"2003 standard", Nt(5, 2, kServer), 0, kIntel, false, "Server 2003Standard"},
        {"2003 web", Nt(5, 2, kServer, 0x0400), 0, kIntel, false, "Server 2003Web"},
        {"2003 cluster", Nt(5, 2, kServer, 0x4000 | 0x0080), 0, kIntel, false,
         "Server 2003Compute Cluster"},
        {"2003 R2 datacenter", Nt(5, 2, kServer, 0x0080), 0, kIntel, true,
         "Server 2003 R2Datacenter"},
        {"2003 x64 standard", Nt(5, 2, kServer), 0, kArchitectureAmd64, false, "Server 2003Standard"},
        {"2003 itanium plain", Nt(5, 2, kServer), 0, kArchitectureIa64, false, "Server 2003"},
        {"2003 itanium enterprise", Nt(5, 2, kServer, 0x0002), 0, kArchitectureIa64, false,
         "Server 2003Enterprise"},
        {"storage server", Nt(5, 2, kServer, 0x2000), 0, kIntel, false, "Server 2003Standard"},
        {"home server", Nt(5, 2, kServer, 0x8000), 0, kIntel, false, "Home ServerStandard"},
        {"xp x64", Nt(5, 2, kProductWorkstation), 0, kArchitectureAmd64, false, "XP Pro x64"},
        {"xp home", Nt(5, 1, kProductWorkstation, 0x0200), 0, kIntel, false, "Windows XP Home"},
        {"xp pro", Nt(5, 1, kProductWorkstation), 0, kIntel, false, "Windows XP Pro"},
        {"2000 server", Nt(5, 0, kServer), 0, kIntel, false, "Windows 2000 Server"},
        {"2000 pro", Nt(5, 0, kProductWorkstation), 0, kIntel, false, "Windows 2000 Pro"},
        {"10.0", Nt(10, 0, kProductWorkstation), 48, kIntel, false, ""},
        {"5.3", Nt(5, 3, kServer), 0, kIntel, false, ""},
    };
    for (const Case& c : cases) {
        std::string text = "stale";
        EXPECT_TRUE(BuildOsEditionText(c.version, c.productInfo, c.architecture, c.r2, text))
            << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_LT(text.size(), 32u) << c.name;
    }
}

TEST(OsEditionText, RefusesSystemsOutsideTheNtFamilyOrOlderThanVersion5) {
    OsVersionRecord nt4 = Nt(4, 0, kProductWorkstation);
    OsVersionRecord win9x = Nt(5, 1, kProductWorkstation);
    win9x.platformId = 1;
    for (const OsVersionRecord& v : {nt4, win9x}) {
        std::string text = "untouched";
        EXPECT_FALSE(BuildOsEditionText(v, 48, kIntel, false, text)) << v.major << "." << v.minor;
        EXPECT_EQ(text, "untouched");
    }
}

TEST(OsEditionText, ProductTableGapsAppendNothing) {
    for (std::uint32_t type : {0u, 5u, 16u, 19u, 24u, 26u, 47u, 49u, 0xABCDu})
        EXPECT_STREQ(ProductInfoText(type), "") << type;
    EXPECT_STREQ(ProductInfoText(25), "Small Business");
    EXPECT_STREQ(ProductInfoText(18), "Cluster Server");
}
