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
    // Connections closed right after accept: the access list does not hold the master,
    // or the connection table is full.
    std::atomic<std::uint64_t> refusedByAccessList{0};
    std::atomic<std::uint64_t> refusedTableFull{0};
    // Sessions the server ended to give their slot to a new connection.
    std::atomic<std::uint64_t> closedToMakeRoom{0};
    // Discovery requests whose reply was sent.
    std::atomic<std::uint64_t> discoveryAnswered{0};
};

// Counts one answered request: its function code (request byte 7) and, for an exception
// reply, the code the reply carries.
void CountReply(ServerCounters& counters, const std::uint8_t* request, const ModbusReply& reply);
