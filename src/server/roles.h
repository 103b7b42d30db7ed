#pragma once

// What a master verified over TLS may ask for: the rights of its certificate's role.
// A role is a name; its rights are read (function codes 1-4), write (5, 6, 15, 16) and
// identify (127, and 43 with MEI type 14). A plain TCP master has every right: the
// access list and ReadOnly are its only limits, and they stay on top of the rights.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum RoleRight : unsigned {
    kRightRead = 1u,
    kRightWrite = 2u,
    kRightIdentify = 4u,
    kRightsAll = kRightRead | kRightWrite | kRightIdentify,
};

// Reads a rights list ("read,write,identify", "none", spaces allowed, words in any
// case): false with *problem when a word is none of them or "none" comes with others.
bool ParseRights(const std::string& text, unsigned* rights, std::string* problem);
// The words of rights, as ParseRights reads them ("none" for 0).
std::string RightsText(unsigned rights);

struct RoleEntry {
    std::string role;  // compared exactly, case and all
    unsigned rights = 0;
};

// The [ROLES] section as read. Without one every verified master has every right.
struct RolePolicy {
    bool listed = false;  // a [ROLES] section is there
    std::vector<RoleEntry> roles;
    unsigned noRole = 0;  // an unlisted role's or a missing role's rights
    // The rights of role (nullopt: the certificate carries no role).
    unsigned RightsOf(const std::optional<std::string>& role) const;
    // The entry of role; nullptr when it carries none or is not listed.
    const RoleEntry* Find(const std::optional<std::string>& role) const;
};

// The right a request needs by its function code (and MEI type for 43); 0 when it
// needs none of them (the request processing gives its own answer, as it does to a
// request too short to hold a function code). request is the whole frame, MBAP header
// first, size the bytes received.
unsigned RightNeeded(const std::uint8_t* request, std::size_t size);

constexpr const char* kRoleExtensionOid = "1.3.6.1.4.1.50316.802.1";
// The longest role name a certificate may carry, in bytes of UTF-8.
constexpr std::size_t kMaxRoleBytes = 64;
// Whether name can be a role: 1 to kMaxRoleBytes bytes of well-formed UTF-8 without
// control characters.
bool IsRoleName(const std::string& name);
// Larger DER is refused unread: a master's certificate is a few kilobytes at most.
constexpr std::size_t kMaxCertificateBytes = 100000;

// What a certificate says of its role: the extension 1.3.6.1.4.1.50316.802.1, one
// UTF8String, exactly once.
enum class RoleReading {
    kOne,        // *role set
    kAbsent,     // no such extension
    kRepeated,   // more than one: no role
    kMalformed,  // not one UTF8String of 1 to kMaxRoleBytes bytes of valid UTF-8
                 // without control characters, nothing after it: no role
    kNotCertificate,  // not one whole DER certificate
};
// Reads the role of the DER certificate der (size bytes, nothing after it); *role is
// set with kOne and emptied otherwise.
RoleReading ReadCertificateRole(const std::uint8_t* der, std::size_t size, std::string* role);
// The reading in words for the trace ("no role extension", ...).
const char* RoleReadingText(RoleReading reading);
