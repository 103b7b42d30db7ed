// Any settings text as the [ROLES] reader takes it: a role it keeps is a role name and
// listed once, in the order first written, with the rights its first line grants when
// they can be read and none when they cannot; NoRole the same; the request rights stay
// within read, write and identify; and what RightsText writes reads back the same.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/ini_text.h"
#include "program/role_settings.h"

namespace {

bool IsNoRole(const std::string& key) {
    if (key.size() != 6) return false;
    for (std::size_t i = 0; i < 6; ++i) {
        if (std::tolower(static_cast<unsigned char>(key[i])) != "norole"[i]) return false;
    }
    return true;
}

unsigned RightsOrNone(const std::string& value) {
    unsigned rights = 0;
    std::string problem;
    if (!ParseRights(value, &rights, &problem)) return 0;
    if (rights & ~unsigned{kRightsAll}) std::abort();
    unsigned back = 99;
    if (!ParseRights(RightsText(rights), &back, &problem) || back != rights) std::abort();
    return rights;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::vector<IniEntry>> section = IniSectionEntries(text, "ROLES");
    const RoleSettingsReading reading = ReadRoleValues(section);
    const RolePolicy& policy = reading.policy;
    if (policy.listed != section.has_value()) std::abort();
    if (!section) {
        if (!policy.roles.empty() || policy.noRole != 0 || !reading.problems.empty()) std::abort();
        return 0;
    }
    // The expected list, from the entries alone.
    std::size_t next = 0;
    std::set<std::string> seen;
    bool noRoleSeen = false;
    unsigned noRole = 0;
    for (const IniEntry& entry : *section) {
        if (!entry.key.empty() && (entry.key[0] == ';' || entry.key[0] == '#')) continue;
        if (IsNoRole(entry.key)) {
            if (!noRoleSeen) noRole = RightsOrNone(entry.value);
            noRoleSeen = true;
            continue;
        }
        if (!IsRoleName(entry.key) || !seen.insert(entry.key).second) continue;
        if (next >= policy.roles.size()) std::abort();
        const RoleEntry& kept = policy.roles[next++];
        if (kept.role != entry.key || kept.rights != RightsOrNone(entry.value)) std::abort();
        if (policy.RightsOf(entry.key) != kept.rights) std::abort();
    }
    if (next != policy.roles.size() || policy.noRole != noRole) std::abort();
    if (policy.RightsOf(std::nullopt) != noRole) std::abort();
    // A name not listed has NoRole's rights, and a request needs one right at most.
    if (!seen.count(std::string(text.substr(0, 8))) && policy.RightsOf(std::string(text.substr(0, 8))) != noRole) {
        std::abort();
    }
    const unsigned needed = RightNeeded(data, size);
    if (needed != 0 && needed != kRightRead && needed != kRightWrite && needed != kRightIdentify) std::abort();
    return 0;
}
