#pragma once

// Reading the [ROLES] section: every key but NoRole is a role, as its masters'
// certificates name it, and its value the role's rights ("read,write,identify", "none").

#include <optional>
#include <string>
#include <vector>

#include "platform/ini_text.h"
#include "server/roles.h"

// What the section's key lines mean (nullopt: there is no [ROLES] section, and every
// verified master has every right). A role whose rights cannot be read gets none, as
// does NoRole then: a typo never gives more than was written. A role given again keeps
// its first line; a key that no certificate can carry (IsRoleName) is left
// out. problems says each, one line apiece.
struct RoleSettingsReading {
    RolePolicy policy;
    std::vector<std::string> problems;
};
RoleSettingsReading ReadRoleValues(const std::optional<std::vector<IniEntry>>& section);

// Reads [ROLES] of settingsPath into policy; each problem is said in the trace, on
// standard error and in the log file, and every role read is traced with its rights.
void ReadRoleSettings(const char* settingsPath, RolePolicy& policy);
