#include "server/session.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "modbus/request_processing.h"
#include "platform/deadline.h"
#include "platform/detached_thread.h"
#include "platform/local_time.h"
#include "server/request_framer.h"
#include "server/server_state.h"
#include "server/tls_session.h"

void CloseAndRemoveLocked(ConnectionRecord* record) {
    ServerState& server = *record->server;
    record->closing.store(true);
    SocketHandle socket = record->socket.load();
    if (socket != 0) ShutdownSocket(socket);
    if (record->host != nullptr) {
        record->host->connected = false;
        record->host->countdown = record->host->setting.sendPeriod;
        return;
    }
    // Last: the table may hold the record for nobody else.
    server.connections.Remove(record);
    server.sessionFigures.open.store(static_cast<std::uint32_t>(server.connections.Count()));
}

namespace {

constexpr int kSessionSendBuffer = 32 * 1024;

const ServerTiming& TimingOf(const ConnectionRecord* record) { return record->server->config.server; }

void TraceException(const ConnectionRecord* record, const std::uint8_t* request) {
    int function = static_cast<std::int8_t>(request[frame::kFunction]);
    DebugMessage("<QvMod Err %X>", static_cast<unsigned>(function));
    char peer[16];
    FormatIpv4(record->peer.address, peer);
    DebugMessage("<%s>", peer);
}

// Sends the reply to one request, exception or not; false when the session has to end.
bool SendReply(ConnectionRecord* record, const std::uint8_t* request, const ModbusReply& reply) {
    bool sent = SendWholeMessage(*record, reply.bytes, reply.size);
    if (reply.isException) TraceException(record, request);
    return sent;
}

// The session's transport: its TLS stream once it has one, else its socket.
int WaitForBytes(ConnectionRecord* record, SocketHandle socket, int timeoutMs) {
    return record->tls ? record->tls->WaitReadable(timeoutMs) : WaitForReadable(socket, timeoutMs);
}

int TakeBytes(ConnectionRecord* record, SocketHandle socket, RequestFramer& framer, int* error) {
    return record->tls ? record->tls->Receive(framer.Space(), framer.SpaceSize(), error)
                       : ReceiveSocket(socket, framer.Space(), framer.SpaceSize(), error);
}

// Receives the next bytes into framer. Two deadlines bound the wait:
// - the idle deadline (the latest request plus the idle limit): the watchdog then ends
//   the connection. Where its shut-down wakes a waiting socket the wait ends at once;
//   elsewhere the session looks again shortly after the deadline, finds the record
//   closing and returns -1 with the shut-down error.
// - a partial request's deadline (its last byte plus the partial wait), when bytes wait
//   for the rest of their request. It is judged only on an empty socket: while bytes
//   keep coming they are received as usual; a socket found empty past the deadline
//   returns 0 with *timedOut set, having received nothing.
// Otherwise it returns what the receive returned: the byte count, 0 when the peer
// closed, or -1 with *error set. Over TLS, bytes that make no whole record yet are waited
// on again, as an empty socket is.
int ReceiveBytes(ConnectionRecord* record, RequestFramer& framer, int* error, bool* timedOut) {
    SocketHandle socket = record->socket.load();
    const ServerTiming& timing = TimingOf(record);
    const auto idleLimit = Span(timing.watchdogTick, timing.watchdogTicks);
    const int longest = static_cast<int>((idleLimit + timing.closingCheck).count());
    *timedOut = false;
    for (;;) {
        auto lookAt = record->session.LastActivity() + idleLimit + timing.closingCheck;
        bool partial = framer.Waiting() && framer.WaitDeadline() <= lookAt;
        if (partial) lookAt = framer.WaitDeadline();
        int wait = std::min(MillisecondsUntil(lookAt), longest);
        // Past the idle deadline the watchdog is closing the connection: look again
        // after a short while rather than at once.
        if (wait == 0 && !partial) wait = static_cast<int>(timing.closingCheck.count());
        if (WaitForBytes(record, socket, wait) != 0) {
            int received = TakeBytes(record, socket, framer, error);
            if (!record->tls || received >= 0 || *error != kSocketErrorPending) {
                if (received > 0) framer.Received(static_cast<std::size_t>(received), RequestFramer::Clock::now());
                return received;
            }
        }
        if (record->closing.load()) {
            *error = kSocketErrorShutdown;
            return -1;
        }
        if (partial && RequestFramer::Clock::now() >= framer.WaitDeadline()) {
            *timedOut = true;
            return 0;
        }
    }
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

// The session's end: its socket is closed, under the session lock so that it happens
// once, and its watchdog is woken.
void EndSession(ConnectionRecord* record) {
    if (record->tls) record->tls->Close();
    {
        std::lock_guard<RankedMutex> hold(record->server->sessionLock);
        SocketHandle socket = record->socket.exchange(0);
        if (socket != 0) CloseConnectionSocket(socket);
    }
    record->session.End();
}

void CloseAndRemove(ConnectionRecord* record) {
    std::lock_guard<RankedMutex> hold(record->server->sessionLock);
    CloseAndRemoveLocked(record);
}

// A connection closed to make room: who it was, how long it had been unused and, when
// it was closed for a newcomer from its own address, how many that address may hold.
struct MadeRoom {
    bool made = false;
    std::uint32_t peer = 0;
    int unusedSeconds = 0;
    int addressLimit = 0;
};

// Closes chosen (if any) and enters record in its slot. The caller holds the session lock.
bool EnterInPlaceOf(ConnectionRecord* chosen, const ConnectionHandle& record, MadeRoom* room) {
    if (chosen == nullptr) return false;
    ServerState& server = *record->server;
    room->made = true;
    room->peer = chosen->peer.address;
    room->unusedSeconds = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                               WorkerActivity::Clock::now() - chosen->session.LastActivity())
                                               .count());
    CloseAndRemoveLocked(chosen);  // its session and watchdog still hold it until they end
    server.sessionFigures.closedToMakeRoom.fetch_add(1);
    return server.connections.Add(record);
}

// Enters record, making room where it must: first in place of its own address's oldest
// when the address holds all it may, else in a free slot, else in place of the
// connection unused longest. The caller holds the session lock.
bool Enter(const ConnectionHandle& record, MadeRoom* room) {
    ServerState& server = *record->server;
    const int limit = server.settings.Current()->maxSessionsPerAddress;
    if (EnterInPlaceOf(OldestOfAddress(server.connections, record->peer.address, limit), record, room)) {
        room->addressLimit = limit;
        return true;
    }
    if (server.connections.Add(record)) return true;
    return EnterInPlaceOf(OldestUnused(server.connections, WorkerActivity::Clock::now(),
                                       TimingOf(record.get()).unusedAfter),
                          record, room);
}

void TraceMadeRoom(const MadeRoom& room) {
    char peer[16];
    FormatIpv4(room.peer, peer);
    if (room.addressLimit > 0) {
        DebugMessage("\r\n<Connection from %s closed to make room for another from that address "
                     "(at most %d each): no request for %d s>",
                     peer, room.addressLimit, room.unusedSeconds);
        OperatorEvent(EventKind::kMadeRoom,
                      "connection from %s closed to make room for another from that address "
                      "(at most %d each): no request for %d s",
                      peer, room.addressLimit, room.unusedSeconds);
    } else {
        DebugMessage("\r\n<Connection from %s closed to make room: no request for %d s>", peer,
                     room.unusedSeconds);
        OperatorEvent(EventKind::kMadeRoom, "connection from %s closed to make room: no request for %d s", peer,
                      room.unusedSeconds);
    }
}

}  // namespace

int ModSrv_Thread(ConnectionHandle held) {
    ConnectionRecord* record = held.get();
    record->session.Begin();
    record->started.Set();
    // A master that takes no replies is found out once the buffers between us are full.
    // Left to the system, our side grows to megabytes per connection, kernel memory that
    // such masters would hold for many minutes; a few dozen kilobytes hold over a hundred
    // of the largest replies.
    SetSendBuffer(record->socket.load(), kSessionSendBuffer);
    DebugMessage("\r\nTESKMod New Connection {{CH = %X }}",
                 static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record)));

    if (record->overTls && !ShakeHands(record)) {
        EndSession(record);
        return 0;
    }

    RequestFramer framer(TimingOf(record).partialRequestWait);
    std::uint8_t request[kRequestBufferSize];
    ModbusReply reply;
    // No request is taken up until the pause after the previous reply is over. The
    // session waits out the pause only when a request is already there: a master that
    // polls sends after the pause, and is met by one wake-up instead of two.
    RequestFramer::Clock::time_point pauseEnd{};
    auto answer = [&](std::size_t size) {
        if (RequestFramer::Clock::now() < pauseEnd) std::this_thread::sleep_until(pauseEnd);
        // Read for each request, so that a reload changes them for sessions already open.
        const RequestOptions options = record->server->settings.Current()->requests;
        if (!record->overTls || !RefusedForRole(record, request, size, &reply)) {
            reply = ProcessRequest(request, ServedImageOf(*record->server), options);
        }
        CountReply(record->server->counters, request, reply);
        bool sent = SendReply(record, request, reply);
        pauseEnd = RequestFramer::Clock::now() + TimingOf(record).replyPause;
        return sent;
    };
    for (bool serving = true; serving;) {
        // Every request the bytes held so far make up, in order, each with its reply.
        // Each one is a use of the connection; bytes that only wait for more are not.
        for (std::size_t size; serving && (size = framer.NextRequest(request)) > 0;) {
            record->session.Touch();
            serving = answer(size);
        }
        if (!serving) break;
        int error = 0;
        bool timedOut = false;
        int received = ReceiveBytes(record, framer, &error, &timedOut);
        if (timedOut) {
            // A request whose rest never came is answered, but is no use of the connection.
            std::size_t size = framer.TakeStale(request, RequestFramer::Clock::now());
            if (size > 0) serving = answer(size);
        } else if (received <= 0 && !ReceiveFailed(record, received, error)) {
            break;
        }
    }
    EndSession(record);
    return 0;
}

int ModSrvWDog_Thread(ConnectionHandle record) {
    const ServerTiming& timing = TimingOf(record.get());
    record->session.WaitWhileActive(Span(timing.watchdogTick, timing.watchdogTicks));
    CloseAndRemove(record.get());
    // A session still busy after this wait keeps the record by itself until it ends.
    record->session.WaitForEnd(Span(timing.sessionEndPoll, timing.sessionEndPolls));
    return 0;
}

bool StartConnectionThreads(const ConnectionHandle& record, const char* beforeWait, const char* timedOut) {
    bool running = StartDetachedThread(&record->sessionThread, ModSrv_Thread, record);
    if (running) {
        if (beforeWait != nullptr) DebugMessage("%s", beforeWait);
        if (!record->started.WaitFor(TimingOf(record.get()).startWait)) DebugMessage("%s", timedOut);
    } else {
        EndSession(record.get());  // nobody would close its socket
    }
    if (!running || !StartDetachedThread(nullptr, ModSrvWDog_Thread, record)) {
        CloseAndRemove(record.get());  // nobody would end it: end it now
    }
    return running;
}

bool ServeAcceptedConnection(ConnectionHandle record) {
    ServerState& server = *record->server;
    record->session.Touch();  // until its first request, a connection counts from its connect
    bool allowed;
    bool entered;
    MadeRoom room;
    {
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        // Judged again under the lock: a reload that took the address off the list while
        // it was accepted has closed every session it no longer allows, and would miss one
        // entered after it.
        allowed = server.settings.Current()->access.Allows(record->peer.address);
        entered = allowed && Enter(record, &room);
        if (entered) {
            server.sessionFigures.open.store(static_cast<std::uint32_t>(server.connections.Count()));
            server.counters.sessionsServed.fetch_add(1, std::memory_order_relaxed);
        } else if (allowed) {
            server.sessionFigures.refused.fetch_add(1);
        }
    }
    if (room.made) TraceMadeRoom(room);
    if (!allowed) {
        char peer[16];
        FormatIpv4(record->peer.address, peer);
        DebugMessage("\r\n<Connection from %s refused: not on the access list>", peer);
        OperatorEvent(EventKind::kConnectionRefused, "connection from %s refused: not on the access list", peer);
        server.counters.refusedByAccessList.fetch_add(1, std::memory_order_relaxed);
        CloseConnectionSocket(record->socket.exchange(0));
        return false;
    }
    if (!entered) {
        DebugMessage("\r\n<Connection table full: connection refused>");
        char peer[16];
        FormatIpv4(record->peer.address, peer);
        OperatorEvent(EventKind::kTableFull, "connection from %s refused: the connection table is full", peer);
        CloseConnectionSocket(record->socket.exchange(0));
        return false;
    }
    StartConnectionThreads(record, nullptr, "<ZEROZUV Create Thread timeout>");
    return true;
}

int CloseSessionsNotAllowed(ServerState& server, const AccessList& access) {
    std::uint32_t closed[kConnectionTableSlots];
    int count = 0;
    {
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        // Removing a record moves another into its slot: look at each slot until it holds
        // one that stays.
        for (int i = 0; i < server.connections.Count();) {
            ConnectionRecord* record = server.connections.Slot(i);
            if (access.Allows(record->peer.address)) {
                ++i;
                continue;
            }
            closed[count++] = record->peer.address;
            CloseAndRemoveLocked(record);
        }
    }
    for (int k = 0; k < count; ++k) {
        char peer[16];
        FormatIpv4(closed[k], peer);
        DebugMessage("\r\n<Connection from %s closed: no longer on the access list>", peer);
    }
    return count;
}

bool SendWholeMessage(const ConnectionRecord& record, const std::uint8_t* bytes, std::size_t size) {
    int error = 0;
    const int timeoutMs = static_cast<int>(TimingOf(&record).sendTimeout.count());
    int sent = record.tls ? record.tls->SendWhole(bytes, size, timeoutMs, &error)
                          : SendWhole(record.socket.load(), bytes, size, timeoutMs, &error);
    if (sent == static_cast<int>(size)) return true;
    char peer[16];
    FormatIpv4(record.peer.address, peer);
    DebugMessage("send() failed: error %d (%d of %d bytes to %s) ", error, sent, static_cast<int>(size),
                 record.host != nullptr ? record.host->setting.address : peer);
    return false;
}
