#pragma once

// Discovery over UDP: a Modbus frame sent as datagrams to ListenPort is gathered until
// its length field says it is complete and answered from a socket of its own, with the
// identify reply for function code 127 and a 12-byte echo for any other code.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "modbus/request_processing.h"
#include "platform/socket.h"

struct DiscoveryRecord {
    // The reply thread's socket while it sends; 0 otherwise. Closed under SessionLock.
    std::atomic<SocketHandle> socket{0};
    Ipv4Endpoint sender{};  // sender of the latest datagram gathered; the reply goes there
    std::atomic<int> running{0};
    std::atomic<int> idleCount{0};
    int receivedLength = 0;
    std::uint8_t data[kRequestBufferSize] = {};
    // Threads that may still use the record (reply, watchdog); the last releases it.
    std::atomic<int> holders{0};
};

constexpr int kDiscoveryTableSlots = 32;

struct DiscoveryTableData {
    DiscoveryRecord* slots[kDiscoveryTableSlots];
    int count;  // used slots are 0 to count - 1
};

// Requests being answered. Guarded by SessionLock.
extern DiscoveryTableData DiscoveryTable;

// Interim, until the server's state owns them (both in server.cpp): the local address
// the latest accepted connection or discovery request reached, written under DataLock,
// and the sources the published information is read from.
extern char LastLocalAddress[kLocalAddressSize];
PublishedSources ServerSources();

// The discovery threads' ticks and pauses; the defaults are the production values.
struct DiscoveryTiming {
    std::chrono::milliseconds watchdogTick{20};
    int watchdogTicks = 1500;  // ticks the watchdog waits for the reply thread
    std::chrono::milliseconds replyEndPoll{30};
    int replyEndPolls = 100;
    std::chrono::milliseconds receiveRetryPause{50};  // after a failed or empty receive
    std::chrono::milliseconds requestPause{20};       // after handing over a request
    std::chrono::milliseconds listenFailPause{10};
};

extern DiscoveryTiming DiscoveryTimes;

// Builds the reply to a request (kRequestBufferSize bytes, zero past what was gathered)
// into reply (kReplyBufferSize bytes): the identify reply for code 127, else the 12-byte
// echo with the function code's top bit inverted. Returns 176 or 12.
std::size_t BuildDiscoveryReply(const std::uint8_t* request, std::uint8_t* reply);

// What one more datagram did to a request being gathered.
enum class GatherResult {
    kMore,      // still short of the length its header gives
    kComplete,  // complete: ready to be answered
    kTooLong,   // it would not fit the record: the request can never be answered whole
};

// Appends one datagram (size > 0) to record's request; on kTooLong nothing is appended.
GatherResult AddDatagram(DiscoveryRecord& record, const std::uint8_t* datagram, int size);

// Receives datagrams on UDP ListenPort for the life of the process. Returns 0 only when
// its socket cannot be created.
int DiscoverListen_Thread();

// Gathers one request from socket and hands it to its reply thread and watchdog. Returns
// after the hand-over, or when the gathered bytes were dropped (failed receive, a request
// that would not fit its record, a full table).
void GatherDiscoveryRequest(SocketHandle socket);

// Sends one reply; returns 0.
int DiscoverReply_Thread(DiscoveryRecord* record);

// Waits for the reply thread, then removes the record from the table and lets go of it.
// Returns 0.
int DiscoverWDog_Thread(DiscoveryRecord* record);

// Number of requests being answered, read under SessionLock.
int DiscoveryCount();

// Starts DiscoverListen_Thread detached; false when no thread could be started.
bool StartDiscoveryListener();
