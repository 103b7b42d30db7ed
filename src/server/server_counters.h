#pragma once

// What the server has done since it started, counted for the metrics endpoint. Each
// count only rises while the process runs: one atomic add per event, read without a
// lock.

#include <atomic>
#include <cstdint>

struct ModbusReply;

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
    // Accepted connections entered in the table and served.
    std::atomic<std::uint64_t> sessionsServed{0};
    // Discovery requests whose reply was sent.
    std::atomic<std::uint64_t> discoveryAnswered{0};
    // Discovery requests dropped unanswered because their sender's address had begun all
    // the requests its budget allows (DiscoveryBudget).
    std::atomic<std::uint64_t> discoveryOverBudget{0};
};

// Counts one answered request: its function code (request byte 7) and, for an exception
// reply, the code the reply carries.
void CountReply(ServerCounters& counters, const std::uint8_t* request, const ModbusReply& reply);
