// The roles of masters verified over TLS: the rights words, the rights of a role under a
// [ROLES] section, the right each request needs, and the role read from a certificate.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/roles.h"
#include "server/server_counters.h"
#include "test_certificate.h"

namespace {

using test_certificate::Der;
using test_certificate::Utf8;

TEST(Roles, RightsWordsAreReadOrRefused) {
    struct Case {
        const char* text;
        bool ok;
        unsigned rights;
    };
    const Case cases[] = {
        {"read,write,identify", true, kRightsAll},
        {" Read , IDENTIFY ", true, kRightRead | kRightIdentify},
        {"write", true, kRightWrite},
        {"read,read", true, kRightRead},
        {"none", true, 0},
        {" NONE ", true, 0},
        {"", false, 0},
        {"read,", false, 0},
        {",read", false, 0},
        {"read;write", false, 0},
        {"none,read", false, 0},
        {"none,none", false, 0},
        {"all", false, 0},
        {"re ad", false, 0},
    };
    for (const Case& c : cases) {
        unsigned rights = 99;
        std::string problem;
        EXPECT_EQ(ParseRights(c.text, &rights, &problem), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(rights, c.rights) << c.text;
        } else {
            EXPECT_EQ(rights, 99u) << c.text << ": a refused text leaves the rights alone";
            EXPECT_FALSE(problem.empty()) << c.text;
        }
    }
    // What RightsText writes reads back as the same rights.
    for (unsigned rights = 0; rights <= kRightsAll; ++rights) {
        unsigned back = 99;
        std::string problem;
        ASSERT_TRUE(ParseRights(RightsText(rights), &back, &problem)) << RightsText(rights) << ": " << problem;
        EXPECT_EQ(back, rights);
    }
    EXPECT_EQ(RightsText(0), "none");
    EXPECT_EQ(RightsText(kRightsAll), "read,write,identify");
}

TEST(Roles, RightsOfARoleFollowTheRolesSection) {
    RolePolicy none;  // no [ROLES] section
    RolePolicy listed;
    listed.listed = true;
    listed.roles = {{"Operator", kRightsAll}, {"Viewer", kRightRead | kRightIdentify}};
    RolePolicy listedNoRole = listed;
    listedNoRole.noRole = kRightIdentify;
    struct Case {
        const char* name;
        const RolePolicy& policy;
        std::optional<std::string> role;
        unsigned rights;
    };
    const Case cases[] = {
        {"no section: a role of any name", none, "Anything", kRightsAll},
        {"no section: no role", none, std::nullopt, kRightsAll},
        {"listed role", listed, "Viewer", kRightRead | kRightIdentify},
        {"listed role, all rights", listed, "Operator", kRightsAll},
        {"names compare case and all", listed, "operator", 0},
        {"unlisted role: NoRole's, none by default", listed, "Guest", 0},
        {"no role: NoRole's", listed, std::nullopt, 0},
        {"unlisted role under a NoRole", listedNoRole, "Guest", kRightIdentify},
        {"no role under a NoRole", listedNoRole, std::nullopt, kRightIdentify},
        {"an empty role is a name like another", listedNoRole, std::string(), kRightIdentify},
    };
    for (const Case& c : cases) EXPECT_EQ(c.policy.RightsOf(c.role), c.rights) << c.name;
}

TEST(Roles, EachRequestNeedsTheRightOfItsFunction) {
    struct Case {
        std::vector<std::uint8_t> pdu;  // after the MBAP header
        unsigned right;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 1}, kRightRead},         {{2, 0, 0, 0, 1}, kRightRead},
        {{3, 0, 0, 0, 1}, kRightRead},         {{4, 0, 0, 0, 1}, kRightRead},
        {{5, 0, 0, 0xFF, 0}, kRightWrite},     {{6, 0, 0, 0, 1}, kRightWrite},
        {{15, 0, 0, 0, 1, 1, 1}, kRightWrite}, {{16, 0, 0, 0, 1, 2, 0, 1}, kRightWrite},
        {{127}, kRightIdentify},               {{43, 14, 1, 0}, kRightIdentify},
        {{43, 13, 1, 0}, 0},                   {{43}, 0},
        {{7}, 0},                              {{0x83, 0}, 0},
        {{0}, 0},                              {{23, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> request{0, 1, 0, 0, 0, 0, 1};
        request.insert(request.end(), c.pdu.begin(), c.pdu.end());
        EXPECT_EQ(RightNeeded(request.data(), request.size()), c.right) << "function " << int(c.pdu[0]);
    }
    // Too short to hold a function code: request processing answers it, no right needed.
    const std::uint8_t shortFrame[] = {0, 1, 0, 0, 0, 1, 1, 3};
    for (std::size_t size = 0; size <= 7; ++size) EXPECT_EQ(RightNeeded(shortFrame, size), 0u) << size;
    EXPECT_EQ(RightNeeded(shortFrame, 8), kRightRead);
}

TEST(Roles, TheRoleIsOneUtf8StringExtension) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> values;
        RoleReading reading;
        std::string role;
    };
    const std::string longest(kMaxRoleBytes, 'r');
    const Case cases[] = {
        {"absent", {}, RoleReading::kAbsent, ""},
        {"one", {Utf8("Operator")}, RoleReading::kOne, "Operator"},
        {"one, not ASCII", {Utf8("Bedienf\xC3\xBChrer")}, RoleReading::kOne, "Bedienf\xC3\xBChrer"},
        {"one, four-byte character", {Utf8("r\xF0\x9F\x94\x91")}, RoleReading::kOne, "r\xF0\x9F\x94\x91"},
        {"the longest", {Utf8(longest)}, RoleReading::kOne, longest},
        {"repeated, same value", {Utf8("Operator"), Utf8("Operator")}, RoleReading::kRepeated, ""},
        {"repeated, one broken", {Utf8("Viewer"), Der(0x16, "x")}, RoleReading::kRepeated, ""},
        {"IA5String", {Der(test_certificate::kIa5String, "Operator")}, RoleReading::kMalformed, ""},
        {"OCTET STRING", {Der(test_certificate::kOctetString, "Operator")}, RoleReading::kMalformed, ""},
        {"PrintableString", {Der(test_certificate::kPrintableString, "Operator")}, RoleReading::kMalformed, ""},
        {"a SEQUENCE of one UTF8String", {Der(0x30, "\x0C\x02Op")}, RoleReading::kMalformed, ""},
        {"empty", {Utf8("")}, RoleReading::kMalformed, ""},
        {"too long", {Utf8(longest + "r")}, RoleReading::kMalformed, ""},
        {"much too long", {Utf8(std::string(1000, 'r'))}, RoleReading::kMalformed, ""},
        {"bytes after the string", {[] {
             std::vector<std::uint8_t> v = Utf8("Operator");
             v.push_back(0);
             return v;
         }()},
         RoleReading::kMalformed, ""},
        {"nothing at all", {{}}, RoleReading::kMalformed, ""},
        {"a length past the end", {{0x0C, 0x09, 'O', 'p'}}, RoleReading::kMalformed, ""},
        {"not UTF-8: a lone continuation byte", {Utf8("Op\x80")}, RoleReading::kMalformed, ""},
        {"not UTF-8: a cut sequence", {Utf8("Op\xC3")}, RoleReading::kMalformed, ""},
        {"not UTF-8: an overlong form", {Utf8("\xC0\xAF")}, RoleReading::kMalformed, ""},
        {"not UTF-8: a surrogate", {Utf8("\xED\xA0\x80")}, RoleReading::kMalformed, ""},
        {"not UTF-8: past U+10FFFF", {Utf8("\xF4\x90\x80\x80")}, RoleReading::kMalformed, ""},
        {"not UTF-8: Latin-1", {Utf8("Bedienf\xFChrer")}, RoleReading::kMalformed, ""},
        {"a NUL inside", {Utf8(std::string("Oper\0ator", 9))}, RoleReading::kMalformed, ""},
        {"a line break inside", {Utf8("Operator\nViewer")}, RoleReading::kMalformed, ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> der = test_certificate::Make(c.values);
        std::string role = "left over";
        EXPECT_EQ(ReadCertificateRole(der.data(), der.size(), &role), c.reading) << c.name;
        EXPECT_EQ(role, c.role) << c.name;
    }
}

TEST(Roles, WhatIsNotOneWholeCertificateIsNotRead) {
    const std::vector<std::uint8_t> der = test_certificate::Make({Utf8("Operator")});
    std::string role;
    ASSERT_EQ(ReadCertificateRole(der.data(), der.size(), &role), RoleReading::kOne);
    // Every cut of the certificate: it never reads past what it was given.
    for (std::size_t size = 0; size < der.size(); ++size) {
        role = "left over";
        const std::vector<std::uint8_t> cut(der.begin(), der.begin() + static_cast<long>(size));
        EXPECT_EQ(ReadCertificateRole(cut.data(), cut.size(), &role), RoleReading::kNotCertificate) << size;
        EXPECT_EQ(role, "") << size;
    }
    std::vector<std::uint8_t> trailing = der;
    trailing.push_back(0);
    EXPECT_EQ(ReadCertificateRole(trailing.data(), trailing.size(), &role), RoleReading::kNotCertificate);
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(ReadCertificateRole(reinterpret_cast<const std::uint8_t*>(pem.data()), pem.size(), &role),
              RoleReading::kNotCertificate);
    EXPECT_EQ(ReadCertificateRole(nullptr, 0, &role), RoleReading::kNotCertificate);
}

}  // namespace

namespace {

TEST(Roles, RefusalsAreCountedByListedRoleOnly) {
    RolePolicy policy;
    policy.listed = true;
    policy.roles = {{"Operator", kRightsAll}, {"Viewer", kRightRead}};
    ServerCounters counters;
    // Before the table is sized, a refusal counts nothing and harms nothing.
    CountRoleRefusal(counters, policy, std::string("Viewer"));
    EXPECT_TRUE(counters.refusedByRole.empty());
    SizeRoleRefusals(counters, policy);
    const std::optional<std::string> refused[] = {"Viewer", "Viewer", std::nullopt, "Guest", "viewer",
                                                  std::string(1000, 'x')};
    for (const auto& role : refused) CountRoleRefusal(counters, policy, role);
    std::vector<std::pair<std::string, std::uint64_t>> rows;
    for (std::size_t row = 0; row < counters.refusedByRole.size(); ++row) {
        rows.emplace_back(RoleRefusalLabel(policy, row), counters.refusedByRole[row].load());
    }
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"Operator", 0}, {"Viewer", 2}, {"[no role]", 1}, {"[unlisted]", 3}};
    EXPECT_EQ(rows, expected);
    // A table sized for another policy is never indexed by this one.
    RolePolicy longer = policy;
    longer.roles.push_back({"Admin", kRightsAll});
    CountRoleRefusal(counters, longer, std::string("Admin"));
    EXPECT_EQ(counters.refusedByRole.size(), 4u);
}

}  // namespace
