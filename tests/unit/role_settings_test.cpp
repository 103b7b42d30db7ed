// The [ROLES] section read from a settings file: which roles it lists with which rights,
// what NoRole grants, and what a line that cannot be used turns into (never more rights).
#include "program/role_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/server_settings.h"
#include "program/settings_keys.h"
#include "settings_fixture.h"

namespace {

std::string Listed(const RolePolicy& policy) {
    std::string text = policy.listed ? "listed" : "no section";
    for (const RoleEntry& role : policy.roles) text += " " + role.role + "=" + RightsText(role.rights);
    return text + " NoRole=" + RightsText(policy.noRole);
}

TEST(RoleSettings, TheSectionListsRolesAndTheirRights) {
    struct Case {
        const char* body;
        const char* policy;  // as Listed writes it
        std::vector<const char*> said;  // on standard error, each; none when empty
    };
    const Case cases[] = {
        {"", "no section NoRole=none", {}},
        {"[SYSTEM]\nPort=5111\n", "no section NoRole=none", {}},
        {"[ROLES]\n", "listed NoRole=none", {}},
        {"[roles]\nOperator=read,write,identify\nViewer= Read , identify \nNoRole=none\n",
         "listed Operator=read,write,identify Viewer=read,identify NoRole=none", {}},
        {"[ROLES]\r\nnorole=identify\r\nBedienf\xC3\xBChrer=write\r\n",
         "listed Bedienf\xC3\xBChrer=write NoRole=identify", {}},
        // Role names are the certificates' own: case and all.
        {"[ROLES]\nOperator=read\noperator=write\n", "listed Operator=read operator=write NoRole=none", {}},
        // A value that cannot be read gives nothing, whatever it meant.
        {"[ROLES]\nOperator=read,wirte\nViewer=read\n", "listed Operator=none Viewer=read NoRole=none",
         {"ROLES/Operator: \"wirte\" is not read, write, identify or none: it gets no rights"}},
        {"[ROLES]\nOperator=\nNoRole=all\n", "listed Operator=none NoRole=none",
         {"ROLES/Operator: an empty word", "ROLES/NoRole: \"all\" is not read"}},
        {"[ROLES]\nViewer=none,read\n", "listed Viewer=none NoRole=none", {"\"none\" comes with other words"}},
        // The first line of a role counts, as the first of a key does everywhere.
        {"[ROLES]\nViewer=read\nViewer=read,write\nNoRole=read\nNOROLE=write\n", "listed Viewer=read NoRole=read",
         {"ROLES/Viewer: given again: the first is used", "ROLES/NoRole: given again"}},
        // Lines commented out are no roles; a key no certificate can carry is left out.
        {"[ROLES]\n;Operator=read,write\n#Viewer=read\nAdmin=read\n", "listed Admin=read NoRole=none", {}},
        {"[ROLES]\nThis role name is longer than sixty-four bytes and so no role at all=read\nA=read\n",
         "listed A=read NoRole=none", {"cannot be a certificate's role"}},
        {"[ROLES]\nLatin\xFC=read\n", "listed NoRole=none", {"cannot be a certificate's role"}},
        // Only the first [ROLES] section is read.
        {"[ROLES]\nA=read\n[TLS]\nPort=802\n[ROLES]\nB=write\n", "listed A=read NoRole=none", {}},
        {"\xEF\xBB\xBF[ROLES]\nA=write\n", "listed A=write NoRole=none", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        SettingsFixtureFile file(c.body);
        ServerConfig config;
        config.tls.roles.noRole = kRightsAll;  // whatever was there is replaced
        ::testing::internal::CaptureStderr();
        ReadServerSettings(file.path(), config);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Listed(config.tls.roles), c.policy);
        if (c.said.empty()) {
            EXPECT_EQ(said, "");
        }
        for (const char* text : c.said) EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
    }
}

TEST(RoleSettings, ListingShowsTheSectionCommentedOut) {
    const std::string listing = SettingsKeysListing();
    // As it is, the listing is a file without [ROLES]: every verified master keeps every right.
    EXPECT_FALSE(ReadRoleValues(IniSectionEntries(listing, "ROLES")).policy.listed);
    // With its commented lines taken in, it is the example it says.
    const std::size_t from = listing.find(";[ROLES]\n");
    ASSERT_NE(from, std::string::npos) << listing;
    std::string example;
    for (std::size_t at = from; at < listing.size();) {
        std::size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        example += listing.substr(at + 1, end - at - 1) + "\n";
        at = end + 1;
    }
    const RoleSettingsReading reading = ReadRoleValues(IniSectionEntries(example, "ROLES"));
    EXPECT_TRUE(reading.problems.empty());
    EXPECT_EQ(Listed(reading.policy), "listed Operator=read,write,identify Viewer=read,identify NoRole=none");
}

}  // namespace
