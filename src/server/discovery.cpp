#include "server/discovery.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "server/connection.h"
#include "server/local_address.h"
#include "sysinfo/register_image.h"
#include "server/server.h"
#include "sysinfo/system_info.h"

DiscoveryTableData DiscoveryTable = {};
DiscoveryTiming DiscoveryTimes;

namespace {

constexpr std::size_t kHeaderSize = 8;  // up to and including the function code

unsigned RecordId(const DiscoveryRecord* record) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record));
}

void SetLastLocalAddress(const char* address) {
    std::lock_guard<std::recursive_mutex> hold(DataLock);
    std::strncpy(LastLocalAddress, address, sizeof(LastLocalAddress) - 1);
    LastLocalAddress[sizeof(LastLocalAddress) - 1] = '\0';
}

// Under SessionLock.
bool AddToDiscoveryTable(DiscoveryRecord* record) {
    if (DiscoveryTable.count >= kDiscoveryTableSlots) return false;
    DiscoveryTable.slots[DiscoveryTable.count++] = record;
    return true;
}

// Under SessionLock.
void RemoveFromDiscoveryTable(DiscoveryRecord* record) {
    for (int i = 0; i < DiscoveryTable.count; ++i) {
        if (DiscoveryTable.slots[i] != record) continue;
        int last = --DiscoveryTable.count;
        DiscoveryTable.slots[i] = DiscoveryTable.slots[last];
        DiscoveryTable.slots[last] = nullptr;
        return;
    }
}

// One holder lets go; the last releases the record.
void ReleaseDiscoveryRecord(DiscoveryRecord* record) {
    if (record->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

template <typename Routine>
bool StartDetached(Routine routine, DiscoveryRecord* record) {
    try {
        std::thread(routine, record).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool RequestComplete(const DiscoveryRecord* record) {
    if (record->receivedLength < static_cast<int>(kHeaderSize)) return false;
    return record->receivedLength >= GetBigEndian16(record->data + 4) + 6;
}

// Enters a complete request in the table and starts its two threads; a full table drops
// it.
void HandOver(DiscoveryRecord* record) {
    record->running.store(1);
    bool entered;
    {
        std::lock_guard<std::mutex> hold(SessionLock);
        entered = AddToDiscoveryTable(record);
    }
    if (!entered) {
        DebugMessage("\r\n<Discovery table full: request dropped>");
        delete record;
        return;
    }
    record->holders.store(2);
    if (!StartDetached(DiscoverReply_Thread, record)) {
        record->running.store(0);
        ReleaseDiscoveryRecord(record);
    }
    if (!StartDetached(DiscoverWDog_Thread, record)) {
        {
            std::lock_guard<std::mutex> hold(SessionLock);
            RemoveFromDiscoveryTable(record);
        }
        ReleaseDiscoveryRecord(record);
    }
}

// Closes the reply socket if it is still open; under SessionLock so it happens once.
void CloseReplySocket(DiscoveryRecord* record) {
    std::lock_guard<std::mutex> hold(SessionLock);
    SocketHandle socket = record->socket.exchange(0);
    if (socket != 0) CloseSocket(socket);
}

}  // namespace

std::size_t BuildDiscoveryReply(const std::uint8_t* request, std::uint8_t* reply) {
    std::memset(reply, 0, kReplyBufferSize);
    std::memcpy(reply, request, 4);
    reply[6] = request[6];
    reply[7] = request[7];
    bool identify = request[7] == kIdentifyFunction;
    int length = 1;
    {
        std::lock_guard<std::recursive_mutex> hold(DataLock);
        if (identify) length = BuildIdentifyReply(request, reply, ServerSources());
    }
    PutBigEndian16(reply + 4, static_cast<std::uint16_t>(length));
    if (identify) return kIdentifyReplySize;

    std::memcpy(reply, request, kEchoReplySize);
    reply[7] = static_cast<std::uint8_t>(request[7] - 128);
    PutBigEndian16(reply + 4, 6);
    return kEchoReplySize;
}

GatherResult AddDatagram(DiscoveryRecord& record, const std::uint8_t* datagram, int size) {
    if (size > static_cast<int>(kRequestBufferSize) - record.receivedLength) return GatherResult::kTooLong;
    std::memcpy(record.data + record.receivedLength, datagram, static_cast<std::size_t>(size));
    record.receivedLength += size;
    return RequestComplete(&record) ? GatherResult::kComplete : GatherResult::kMore;
}

void GatherDiscoveryRequest(SocketHandle socket) {
    auto* record = new DiscoveryRecord();
    std::uint8_t datagram[kRequestBufferSize];
    for (;;) {
        int error = 0;
        Ipv4Endpoint from{};
        int size = ReceiveFromSocket(socket, datagram, sizeof(datagram), &from, &error);
        if (size < 0) {  // also a datagram longer than the buffer
            delete record;
            std::this_thread::sleep_for(DiscoveryTimes.receiveRetryPause);
            return;
        }
        if (size == 0) {
            std::this_thread::sleep_for(DiscoveryTimes.receiveRetryPause);
            continue;
        }
        record->sender = from;
        char senderText[16];
        FormatIpv4(from.address, senderText);
        char localText[16];
        FindLocalAddress(senderText, localText);
        SetLastLocalAddress(localText);
        DebugMessage("\r\nGot UDP Data from %s, Len=%d, CH=%X", senderText, size, RecordId(record));

        GatherResult gathered = AddDatagram(*record, datagram, size);
        if (gathered == GatherResult::kMore) continue;
        if (gathered == GatherResult::kTooLong) {
            // It could never be answered whole: drop it with everything gathered.
            DebugMessage("\r\n<UDP request over %d bytes dropped>", static_cast<int>(kRequestBufferSize));
            delete record;
            return;
        }
        HandOver(record);
        std::this_thread::sleep_for(DiscoveryTimes.requestPause);
        return;
    }
}

int DiscoverListen_Thread() {
    SocketHandle socket = OpenUdpSocket();
    if (socket == 0) {
        DebugMessage("Error INVALID_SOCKET ");
        std::this_thread::sleep_for(DiscoveryTimes.listenFailPause);
        return 0;
    }
    DebugMessage("\r\n<DiscoverListen_Thread listen_port = %d>", ListenPort);
    Ipv4Endpoint any{0, static_cast<std::uint16_t>(ListenPort)};
    if (int error = BindSocket(socket, any)) DebugMessage("bind() failed with error %d\n", error);
    for (;;) GatherDiscoveryRequest(socket);
}

int DiscoverReply_Thread(DiscoveryRecord* record) {
    record->idleCount.store(0);
    std::uint8_t reply[kReplyBufferSize];
    std::size_t size = BuildDiscoveryReply(record->data, reply);

    SocketHandle socket = OpenUdpSocket();
    if (socket == 0) {
        DebugMessage("Socket Error INVALID_SOCKET ");
        record->running.store(0);
        ReleaseDiscoveryRecord(record);
        return 0;
    }
    record->socket.store(socket);
    int error = BindSocket(socket, Ipv4Endpoint{0, 0});  // the system picks the port
    if (error != 0) {
        DebugMessage("UDP bind() failed: %d\n", error);
    } else if (SendToSocket(socket, reply, size, record->sender, &error) < 0) {
        DebugMessage("sendto() failed: error %d\n", error);
    }
    CloseReplySocket(record);
    record->running.store(0);
    ReleaseDiscoveryRecord(record);
    return 0;
}

int DiscoverWDog_Thread(DiscoveryRecord* record) {
    char sender[16];
    FormatIpv4(record->sender.address, sender);
    for (;;) {
        std::this_thread::sleep_for(DiscoveryTimes.watchdogTick);
        if (record->running.load() == 0) break;
        if (record->idleCount.fetch_add(1) + 1 > DiscoveryTimes.watchdogTicks) break;
    }
    DebugMessage("\r\n<Rundown %s:%d, Close=%d, flag=%d, idle=%d>", sender, record->sender.port, 0,
                 record->running.load(), record->idleCount.load());
    {
        // A reply thread still sending is woken; it closes its socket itself, so the
        // number is never reused under it.
        std::lock_guard<std::mutex> hold(SessionLock);
        SocketHandle socket = record->socket.load();
        if (socket != 0) ShutdownSocket(socket);
    }
    DebugMessage("\r\n<Exit DiscoverWDog_Thread mainloop>");
    {
        std::lock_guard<std::mutex> hold(SessionLock);
        RemoveFromDiscoveryTable(record);
    }
    for (int i = 0; i < DiscoveryTimes.replyEndPolls && record->running.load() != 0; ++i) {
        std::this_thread::sleep_for(DiscoveryTimes.replyEndPoll);
    }
    DebugMessage("\r\nW-Dag %s Ended (%d) %X", sender, DiscoveryCount(), RecordId(record));
    // A reply thread still running after the wait keeps the record until it ends.
    ReleaseDiscoveryRecord(record);
    return 0;
}

int DiscoveryCount() {
    std::lock_guard<std::mutex> hold(SessionLock);
    return DiscoveryTable.count;
}

bool StartDiscoveryListener() {
    try {
        std::thread(DiscoverListen_Thread).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
