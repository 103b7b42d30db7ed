#include "platform/linux/host_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Fixture(const std::string& name) { return std::string(TESKMOD_FIXTURES) + "linux/" + name; }

}  // namespace

TEST(LinuxHostFiles, OsReleaseGivesThePrettyName) {
    struct Case {
        const char* fixture;
        const char* name;
    };
    const Case cases[] = {
        {"os-quoted", "Debian GNU/Linux 12 (bookworm)"},
        {"os-escaped", "My \"Best\" OS \\ 1"},
        {"os-single", "Alpine Linux v3.19"},
        {"os-bare", "Plain"},
        {"os-no-pretty", "Linux"},
        {"os-usrlib", "Fallback Linux 1.0"},
        {"os-long", "Enterprise Linux Server release 9.4 (Plow) for Workstations"},
    };
    for (const Case& c : cases) {
        std::string name = "stale";
        EXPECT_TRUE(ReadOsReleaseName(Fixture(c.fixture), name)) << c.fixture;
        EXPECT_EQ(name, c.name) << c.fixture;
    }
    std::string name = "untouched";
    EXPECT_FALSE(ReadOsReleaseName(Fixture("does-not-exist"), name));
    EXPECT_EQ(name, "untouched");
}

TEST(LinuxHostFiles, MeminfoGivesTotalAndAvailableBytes) {
    MemoryStatus status;
    ASSERT_TRUE(ReadMeminfo(Fixture("mem-normal"), status));
    EXPECT_EQ(status.totalPhysical, 6291456ull * 1024);
    EXPECT_EQ(status.totalPhysical >> 20, 6144u);  // 6 GB of memory is 6144 MB
    EXPECT_EQ(status.availablePhysical, 1572864ull * 1024);
    EXPECT_EQ(status.memoryLoad, 75u);

    for (const char* broken : {"mem-no-available", "does-not-exist"}) {
        MemoryStatus untouched;
        untouched.totalPhysical = 7;
        EXPECT_FALSE(ReadMeminfo(Fixture(broken), untouched)) << broken;
        EXPECT_EQ(untouched.totalPhysical, 7u) << broken;
    }
}

TEST(LinuxHostFiles, HostNameAndResolverDomain) {
    struct Case {
        const char* fixture;
        const char* host;
        const char* domain;
    };
    const Case cases[] = {
        {"names-plain", "vm", ""},
        {"names-resolv-domain", "plc-07", "plant.example.org"},
        {"names-fqdn", "plc-07", "line2.example.com"},
        {"names-search-last", "plc-07", "second.example"},
        {"names-long", "a-very-long-host-name-of-forty-characters",
         "an-even-longer-dns-domain-name-for-this-host.example.com"},
    };
    for (const Case& c : cases) {
        std::string host = "stale", domain = "stale";
        EXPECT_TRUE(ReadHostNames(Fixture(c.fixture), host, domain)) << c.fixture;
        EXPECT_EQ(host, c.host) << c.fixture;
        EXPECT_EQ(domain, c.domain) << c.fixture;
    }
    std::string host = "untouched", domain = "untouched";
    EXPECT_FALSE(ReadHostNames(Fixture("does-not-exist"), host, domain));
    EXPECT_EQ(host, "untouched");
    EXPECT_EQ(domain, "untouched");
}
