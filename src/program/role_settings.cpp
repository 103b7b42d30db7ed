#include "program/role_settings.h"

#include <cctype>

#include "diagnostics/diagnostics.h"
#include "platform/profile.h"

namespace {

constexpr const char kNoRoleKey[] = "NoRole";

bool IsNoRoleKey(const std::string& key) {
    if (key.size() != sizeof(kNoRoleKey) - 1) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(key[i])) != std::tolower(static_cast<unsigned char>(kNoRoleKey[i]))) {
            return false;
        }
    }
    return true;
}

// The rights of one line; none, with the reason in problems, when they cannot be read.
unsigned RightsOfLine(const IniEntry& entry, std::vector<std::string>& problems) {
    unsigned rights = 0;
    std::string problem;
    if (ParseRights(entry.value, &rights, &problem)) return rights;
    problems.push_back("ROLES/" + entry.key + ": " + problem + ": it gets no rights");
    return 0;
}

}  // namespace

RoleSettingsReading ReadRoleValues(const std::optional<std::vector<IniEntry>>& section) {
    RoleSettingsReading reading;
    if (!section) return reading;
    reading.policy.listed = true;
    bool noRoleSeen = false;
    for (const IniEntry& entry : *section) {
        // A line commented out (";Viewer=read") is no role.
        if (!entry.key.empty() && (entry.key[0] == ';' || entry.key[0] == '#')) continue;
        if (IsNoRoleKey(entry.key)) {
            if (noRoleSeen) {
                reading.problems.push_back("ROLES/NoRole: given again: the first is used");
                continue;
            }
            noRoleSeen = true;
            reading.policy.noRole = RightsOfLine(entry, reading.problems);
            continue;
        }
        if (!IsRoleName(entry.key)) {
            reading.problems.push_back("ROLES: \"" + entry.key.substr(0, 2 * kMaxRoleBytes) +
                                       "\" cannot be a certificate's role (1 to " +
                                       std::to_string(kMaxRoleBytes) +
                                       " bytes of UTF-8, no control characters): left out");
            continue;
        }
        if (reading.policy.Find(entry.key) != nullptr) {
            reading.problems.push_back("ROLES/" + entry.key + ": given again: the first is used");
            continue;
        }
        reading.policy.roles.push_back(RoleEntry{entry.key, RightsOfLine(entry, reading.problems)});
    }
    return reading;
}

void ReadRoleSettings(const char* settingsPath, RolePolicy& policy) {
    RoleSettingsReading reading = ReadRoleValues(ReadProfileSection("ROLES", settingsPath));
    for (const std::string& problem : reading.problems) {
        DebugMessage("\r\n %s", problem.c_str());
        WriteError("%s", problem.c_str());
    }
    for (const RoleEntry& role : reading.policy.roles) {
        DebugMessage("\r\n ROLES/%s: %s", role.role.c_str(), RightsText(role.rights).c_str());
    }
    if (reading.policy.listed) {
        DebugMessage("\r\n ROLES/NoRole (no role, or one not listed): %s",
                     RightsText(reading.policy.noRole).c_str());
    }
    policy = std::move(reading.policy);
}
