#pragma once

// One discovery request as it is gathered from its sender's datagrams and then answered:
// the record the gatherer fills and the reply thread and watchdog share.

#include <atomic>
#include <cstdint>
#include <memory>

#include "modbus/request_processing.h"
#include "platform/socket.h"
#include "server/worker_activity.h"

struct ServerState;

// One discovery request, from its first datagram to its reply. Shared (DiscoveryHandle)
// by whoever uses it: the gatherer while it is gathered, then its table slot, its reply
// thread and its watchdog; the last to let go frees it. The watchdog may give up waiting
// for a reply thread that still sends, and leaves the record to it.
struct DiscoveryRecord {
    ServerState* server = nullptr;
    // The reply thread's socket while it sends; 0 otherwise. Closed under the session lock.
    std::atomic<SocketHandle> socket{0};
    Ipv4Endpoint sender{};  // whose datagrams make up the request; the reply goes there
    WorkerActivity reply;  // the reply thread's run
    int receivedLength = 0;
    std::uint8_t data[kRequestBufferSize] = {};
};

using DiscoveryHandle = std::shared_ptr<DiscoveryRecord>;

// Requests answered at once, and requests gathered at once.
constexpr int kDiscoveryTableSlots = 32;

// What one more datagram did to a request being gathered.
enum class GatherResult {
    kMore,      // still short of the length its header gives
    kComplete,  // complete: ready to be answered
    kTooLong,   // it would not fit the record: the request can never be answered whole
};

// Appends one datagram (size > 0) to record's request; on kTooLong nothing is appended.
GatherResult AddDatagram(DiscoveryRecord& record, const std::uint8_t* datagram, int size);
