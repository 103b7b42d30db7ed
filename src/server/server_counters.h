#pragma once

// What the server has done since it started, counted for the metrics endpoint. Each
// count only rises while the process runs: one atomic add per event, read without a
// lock.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/tls_stream.h"

struct ModbusReply;
struct RolePolicy;

constexpr int kCountedFunctions = 256;
// Exception codes counted one by one; a higher code is counted with the last.
constexpr int kCountedExceptionCodes = 16;

struct ServerCounters {
    // Modbus TCP requests answered, accepted and data-center connections alike, by
    // function code.
    std::atomic<std::uint64_t> requests[kCountedFunctions] = {};
    // Of those, the ones answered with an exception reply, by function and code.
    std::atomic<std::uint64_t> exceptions[kCountedFunctions][kCountedExceptionCodes] = {};
    // Connections closed right after accept because the access list does not hold the
    // master. (Those refused for a full table and those closed to make room are counted
    // with the published session figures, ServerState::sessionFigures.)
    std::atomic<std::uint64_t> refusedByAccessList{0};
    // Discovery requests whose reply was sent.
    std::atomic<std::uint64_t> discoveryAnswered{0};
    // Discovery requests dropped unanswered because their sender's address had begun all
    // the requests its budget allows (DiscoveryBudget).
    std::atomic<std::uint64_t> discoveryOverBudget{0};
    // Requests over TLS refused for their master's role: one row per role of the
    // [ROLES] section in its order, then one for no role and one for an unlisted role
    // (RoleRefusalRow). Sized once by SizeRoleRefusals before any session runs; empty
    // while the TLS listener is off. Only the operator's roles name rows: whatever role
    // a master's certificate carries, it adds none.
    std::vector<std::atomic<std::uint64_t>> refusedByRole;
    // TLS handshakes finished (resumed ones among them), and those refused or not
    // finished in time, by reason (TlsRefusal; kNone stays 0).
    std::atomic<std::uint64_t> tlsHandshakes{0};
    std::atomic<std::uint64_t> tlsResumed{0};
    std::atomic<std::uint64_t> tlsRefused[kTlsRefusals] = {};
};

// Counts one answered request: its function code (request byte 7) and, for an exception
// reply, the code the reply carries.
void CountReply(ServerCounters& counters, const std::uint8_t* request, const ModbusReply& reply);

// Gives counters one role-refusal row per role of policy and the two rows after them.
void SizeRoleRefusals(ServerCounters& counters, const RolePolicy& policy);
// The row of role (nullopt: the certificate carries none) in a table sized for policy.
std::size_t RoleRefusalRow(const RolePolicy& policy, const std::optional<std::string>& role);
// The label a role-refusal row is published with: the listed role's name, "[no role]"
// or "[unlisted]" (neither can be a listed role: a settings key never begins with "[").
std::string RoleRefusalLabel(const RolePolicy& policy, std::size_t row);
// Counts a request refused for role; a table not sized for policy counts nothing.
void CountRoleRefusal(ServerCounters& counters, const RolePolicy& policy, const std::optional<std::string>& role);
