#include "server/session.h"

#include <cstring>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "modbus/request_processing.h"
#include "platform/detached_thread.h"
#include "platform/local_time.h"
#include "server/request_framer.h"
#include "server/server_state.h"
#include "server/start_handshake.h"

namespace {

const ServerTiming& TimingOf(const ConnectionRecord* record) { return record->server->config.server; }

void TraceException(const ConnectionRecord* record, const std::uint8_t* request) {
    int function = static_cast<std::int8_t>(request[frame::kFunction]);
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

// Milliseconds from now to deadline, at least 0 and at most slice.
int SliceUntil(RequestFramer::Clock::time_point deadline, int slice) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - RequestFramer::Clock::now());
    if (left.count() <= 0) return 0;
    return left.count() < slice ? static_cast<int>(left.count()) : slice;
}

// Receives the next bytes into framer. The watchdog's shut-down ends the wait where the
// platform wakes a waiting socket for it; elsewhere the session looks by itself shortly
// after its idle deadline, so a connection the watchdog has ended is left all the same
// (a failed receive with the shut-down error). Bytes that wait for the rest of their
// request are waited for only until their deadline: then 0 is returned with *timedOut
// set, and nothing is received.
int ReceiveBytes(ConnectionRecord* record, RequestFramer& framer, int* error, bool* timedOut) {
    SocketHandle socket = record->socket.load();
    const ServerTiming& timing = TimingOf(record);
    const auto idleLimit = Span(timing.watchdogTick, timing.watchdogTicks);
    const int longest = static_cast<int>((idleLimit + timing.closingCheck).count());
    *timedOut = false;
    for (;;) {
        auto lookAt = record->session.LastActivity() + idleLimit + timing.closingCheck;
        if (framer.HasPartial() && framer.PartialDeadline() < lookAt) lookAt = framer.PartialDeadline();
        int wait = SliceUntil(lookAt, longest);
        // Past the idle deadline the watchdog is closing the connection: look again
        // after a short while rather than at once.
        if (wait == 0 && !(framer.HasPartial() && lookAt == framer.PartialDeadline())) {
            wait = static_cast<int>(timing.closingCheck.count());
        }
        if (WaitForReadable(socket, wait) != 0) break;
        if (record->closing.load()) {
            *error = kSocketErrorShutdown;
            return -1;
        }
        if (framer.HasPartial() && RequestFramer::Clock::now() >= framer.PartialDeadline()) {
            *timedOut = true;
            return 0;
        }
    }
    int received = ReceiveSocket(socket, framer.Space(), framer.SpaceSize(), error);
    if (received > 0) framer.Received(static_cast<std::size_t>(received), RequestFramer::Clock::now());
    return received;
}

// After an empty or failed receive: true when the session receives again.
bool ReceiveFailed(const ConnectionRecord* record, int received, int error) {
    DebugMessage("Len=%d, Error=%d", received, error);
    LocalTime now = GetLocalTimeNow();
    DebugMessage("\r\n<T-E recv(%d) Err %d, [%d:%d:%d.%03d]>", received, error, now.hour,
                 now.minute, now.second, now.millisecond);
    if (received < 0 && error == kSocketErrorPending) {
        std::this_thread::sleep_for(TimingOf(record).pendingRetryPause);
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
        std::lock_guard<std::mutex> hold(record->server->sessionLock);
        SocketHandle socket = record->socket.exchange(0);
        if (socket != 0) CloseConnectionSocket(socket);
        record->sessionFinished = true;
    }
    record->session.End();
    ReleaseRecord(record);
}

// Ends the connection: a session still inside a receive or send is woken by the
// shutdown; the socket itself is closed by the session, unless it has already finished,
// so that its number cannot be reused under a session that still holds it.
void CloseAndRemove(ConnectionRecord* record) {
    std::lock_guard<std::mutex> hold(record->server->sessionLock);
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
        record->server->connections.Remove(record);
    } else if (record->owner != nullptr) {
        record->owner->socket = 0;
        record->owner->countdown = record->owner->sendPeriod;
    }
}

}  // namespace

int ModSrv_Thread(ConnectionRecord* record) {
    record->session.Begin();
    SignalStarted(*record);
    SetSendTimeout(record->socket.load(), static_cast<int>(TimingOf(record).sendTimeout.count()));
    DebugMessage("\r\nTESKMod New Connection {{CH = %X }}",
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record)));

    RequestFramer framer(TimingOf(record).partialRequestWait);
    std::uint8_t request[kRequestBufferSize];
    ModbusReply reply;
    // No request is taken up until the pause after the previous reply is over. The
    // session waits out the pause only when a request is already there: a master that
    // polls sends after the pause, and is met by one wake-up instead of two.
    RequestFramer::Clock::time_point pauseEnd{};
    for (bool serving = true; serving;) {
        // Every request the bytes held so far make up, in order, each with its reply.
        while (serving && framer.NextRequest(request, RequestFramer::Clock::now()) > 0) {
            if (RequestFramer::Clock::now() < pauseEnd) std::this_thread::sleep_until(pauseEnd);
            ProcessRequest(request, reply, record->server->sources, record->server->config.requests);
            CountReply(record->server->counters, request, reply);
            serving = SendReply(record, request, reply);
            pauseEnd = RequestFramer::Clock::now() + TimingOf(record).replyPause;
        }
        if (!serving) break;
        int error = 0;
        bool timedOut = false;
        int received = ReceiveBytes(record, framer, &error, &timedOut);
        if (received > 0) {
            record->session.Touch();
        } else if (!timedOut && !ReceiveFailed(record, received, error)) {
            break;
        }
    }
    EndSession(record);
    return 0;
}

int ModSrvWDog_Thread(ConnectionRecord* record) {
    const ServerTiming& timing = TimingOf(record);
    record->session.WaitWhileActive(Span(timing.watchdogTick, timing.watchdogTicks));
    CloseAndRemove(record);
    // The record is released only by its last holder, so a session still busy after
    // this wait keeps it until it ends.
    record->session.WaitForEnd(Span(timing.sessionEndPoll, timing.sessionEndPolls));
    ReleaseRecord(record);
    return 0;
}

bool StartSession(ConnectionRecord& record, const char* beforeWait, const char* timedOut) {
    StartHandshake handshake(record);
    if (!StartDetachedThread(&record.sessionThread, ModSrv_Thread, &record)) return false;
    if (beforeWait != nullptr) DebugMessage("%s", beforeWait);
    if (!handshake.Wait(TimingOf(&record).startWait)) DebugMessage("%s", timedOut);
    return true;
}

bool StartWatchdog(ConnectionRecord& record) {
    return StartDetachedThread(nullptr, ModSrvWDog_Thread, &record);
}

bool ServeAcceptedConnection(ConnectionRecord* record) {
    ServerState& server = *record->server;
    record->session.Reset();
    bool entered;
    {
        std::lock_guard<std::mutex> hold(server.sessionLock);
        entered = server.connections.Add(record);
    }
    if (!entered) {
        DebugMessage("\r\n<Connection table full: connection refused>");
        server.counters.refusedTableFull.fetch_add(1, std::memory_order_relaxed);
        CloseConnectionSocket(record->socket.exchange(0));
        delete record;
        return false;
    }

    record->holders.store(2);  // the session and the watchdog
    if (!StartSession(*record, nullptr, "<ZEROZUV Create Thread timeout>")) {
        std::lock_guard<std::mutex> hold(server.sessionLock);
        record->sessionFinished = true;
        record->holders.fetch_sub(1);
    }
    if (!StartWatchdog(*record)) {
        CloseAndRemove(record);  // nobody would watch it: end it now
        ReleaseRecord(record);
    }
    return true;
}
