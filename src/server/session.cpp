#include "server/session.h"

#include <cstring>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "modbus/request_processing.h"
#include "platform/local_time.h"
#include "server/discovery.h"

namespace {

void SignalStarted(ConnectionRecord* record) {
    std::lock_guard<std::mutex> hold(record->startLock);
    if (record->startEvent) record->startEvent->Set();
}

void TraceException(const ConnectionRecord* record, const std::uint8_t* request) {
    int function = static_cast<std::int8_t>(request[7]);
    DebugMessage("<QvMod Err %X>", static_cast<unsigned>(function));
    char peer[16];
    FormatIpv4(record->peer.address, peer);
    DebugMessage("<%s>", peer);
}

// Sends the reply to one request; false when the session has to end.
bool SendReply(ConnectionRecord* record, const std::uint8_t* request, const ModbusReply& reply) {
    int error = 0;
    SocketHandle socket = record->socket.load();
    if (reply.isException) {
        SendSocket(socket, reply.bytes, reply.size, &error);
        TraceException(record, request);
        return true;
    }
    if (SendSocket(socket, reply.bytes, reply.size, &error) < 0) {
        DebugMessage("send() failed: error %d ", error);
        return false;
    }
    return true;
}

// Receives the next request. The wait is cut into slices so that a connection the
// watchdog has ended is left even where its shut-down socket keeps the receive blocked;
// that shows as a failed receive with the shut-down error.
int ReceiveRequest(ConnectionRecord* record, std::uint8_t* request, int* error) {
    SocketHandle socket = record->socket.load();
    const int sliceMs = static_cast<int>(ServerTimes.closingCheck.count());
    while (WaitForReadable(socket, sliceMs) == 0) {
        if (record->closing.load()) {
            *error = kSocketErrorShutdown;
            return -1;
        }
    }
    return ReceiveSocket(socket, request, kRequestBufferSize, error);
}

// After an empty or failed receive: true when the session receives again.
bool ReceiveFailed(int received, int error) {
    DebugMessage("Len=%d, Error=%d", received, error);
    LocalTime now = GetLocalTimeNow();
    DebugMessage("\r\n<T-E recv(%d) Err %d, [%d:%d:%d.%03d]>", received, error, now.hour,
                 now.minute, now.second, now.millisecond);
    if (received < 0 && error == kSocketErrorPending) {
        std::this_thread::sleep_for(ServerTimes.pendingRetryPause);
        return true;
    }
    return false;
}

// Shuts a socket down in both directions and closes it.
void CloseConnectionSocket(SocketHandle socket) {
    ShutdownSocket(socket);
    CloseSocket(socket);
}

void EndSession(ConnectionRecord* record) {
    {
        std::lock_guard<std::mutex> hold(SessionLock);
        SocketHandle socket = record->socket.exchange(0);
        if (socket != 0) CloseConnectionSocket(socket);
        record->sessionFinished = true;
    }
    record->running.store(0);
    ReleaseRecord(record);
}

void WaitWhileServed(ConnectionRecord* record) {
    for (;;) {
        std::this_thread::sleep_for(ServerTimes.watchdogTick);
        if (record->running.load() == 0) return;
        if (record->idleCount.fetch_add(1) + 1 > ServerTimes.watchdogTicks) return;
    }
}

// Ends the connection: a session still inside a receive or send is woken by the
// shutdown; the socket itself is closed by the session, unless it has already finished,
// so that its number cannot be reused under a session that still holds it.
void CloseAndRemove(ConnectionRecord* record) {
    std::lock_guard<std::mutex> hold(SessionLock);
    record->closing.store(true);
    SocketHandle socket = record->socket.load();
    if (socket != 0) {
        ShutdownSocket(socket);
        if (record->sessionFinished) {
            CloseSocket(socket);
            record->socket.store(0);
        }
    }
    if (record->dataCenter == 0) {
        RemoveFromConnectionTable(record);
    } else if (record->owner != nullptr) {
        record->owner->socket = 0;
        record->owner->countdown = record->owner->sendPeriod;
    }
}

void WaitForSessionEnd(ConnectionRecord* record) {
    for (int i = 0; i < ServerTimes.sessionEndPolls && record->running.load() != 0; ++i) {
        std::this_thread::sleep_for(ServerTimes.sessionEndPoll);
    }
}

}  // namespace

int ModSrv_Thread(ConnectionRecord* record) {
    record->running.store(1);
    record->idleCount.store(0);
    SignalStarted(record);
    DebugMessage("\r\nTESKMod New Connection {{CH = %X }}",
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record)));

    std::uint8_t request[kRequestBufferSize];
    ModbusReply reply;
    for (;;) {
        std::memset(request, 0, sizeof(request));
        int error = 0;
        int received = ReceiveRequest(record, request, &error);
        if (received > 0) {
            record->idleCount.store(0);
            ProcessRequest(request, reply, ServerSources());
            if (!SendReply(record, request, reply)) break;
            std::this_thread::sleep_for(ServerTimes.replyPause);
        } else if (!ReceiveFailed(received, error)) {
            break;
        }
    }
    EndSession(record);
    return 0;
}

int ModSrvWDog_Thread(ConnectionRecord* record) {
    WaitWhileServed(record);
    CloseAndRemove(record);
    // The record is released only by its last holder, so a session still busy after
    // this wait keeps it until it ends.
    WaitForSessionEnd(record);
    ReleaseRecord(record);
    return 0;
}

bool ServeAcceptedConnection(ConnectionRecord* record) {
    record->running.store(0);
    bool entered;
    {
        std::lock_guard<std::mutex> hold(SessionLock);
        entered = AddToConnectionTable(record);
    }
    if (!entered) {
        DebugMessage("\r\n<Connection table full: connection refused>");
        CloseConnectionSocket(record->socket.exchange(0));
        delete record;
        return false;
    }

    auto started = std::make_shared<ManualResetEvent>();
    {
        std::lock_guard<std::mutex> hold(record->startLock);
        record->startEvent = started;
    }
    record->holders.store(2);  // the session and the watchdog
    if (StartRecordThread(ModSrv_Thread, record, &record->sessionThread)) {
        if (!started->WaitFor(ServerTimes.startWait)) DebugMessage("<ZEROZUV Create Thread timeout>");
    } else {
        std::lock_guard<std::mutex> hold(SessionLock);
        record->sessionFinished = true;
        record->holders.fetch_sub(1);
    }
    {
        std::lock_guard<std::mutex> hold(record->startLock);
        record->startEvent.reset();
    }
    if (!StartRecordThread(ModSrvWDog_Thread, record)) {
        CloseAndRemove(record);  // nobody would watch it: end it now
        ReleaseRecord(record);
    }
    return true;
}
