#include "server/discovery.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "platform/deadline.h"
#include "platform/detached_thread.h"
#include "platform/owned_socket.h"
#include "server/discovery_gatherer.h"
#include "server/listen_failure.h"
#include "server/local_address.h"
#include "server/server_state.h"
#include "sysinfo/register_image.h"

namespace {

unsigned RecordId(const DiscoveryRecord* record) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(record));
}

const DiscoveryTiming& TimingOf(const ServerState& server) { return server.config.discovery; }

void RemoveFromTable(DiscoveryRecord* record) {
    std::lock_guard<RankedMutex> hold(record->server->sessionLock);
    record->server->discoveries.Remove(record);
}

// Enters a complete request in the table and starts its two threads, each holding the
// record; a full table drops it (false).
bool HandOver(const DiscoveryHandle& record) {
    record->reply.Begin();
    bool entered;
    {
        std::lock_guard<RankedMutex> hold(record->server->sessionLock);
        entered = record->server->discoveries.Add(record);
    }
    if (!entered) {
        DebugMessage("\r\n<Discovery table full: request dropped>");
        OperatorEvent(EventKind::kTableFull, "discovery request dropped: the discovery table is full");
        return false;
    }
    if (!StartDetachedThread(nullptr, DiscoverReply_Thread, record)) record->reply.End();
    if (!StartDetachedThread(nullptr, DiscoverWDog_Thread, record)) RemoveFromTable(record.get());
    return true;
}

// Closes the reply socket, which the record shows the watchdog while it is open: under
// the session lock, so that the watchdog never shuts down a number reused meanwhile.
void CloseReplySocket(DiscoveryRecord* record, OwnedSocket& socket) {
    std::lock_guard<RankedMutex> hold(record->server->sessionLock);
    record->socket.store(0);
    socket.Reset();
}

// Binds the discovery port. While another program holds it, masters over TCP are still
// served: the operator is told once, and the bind is tried again every few seconds, each
// time on a new socket (a socket whose bind failed is not bound again everywhere).
void BindDiscoveryPort(ServerState& server, OwnedSocket& socket) {
    const Ipv4Endpoint any{0, server.config.listenPort};
    for (bool told = false;; told = true) {
        int error = socket ? BindSocket(socket.Get(), any) : LastSocketError();
        if (error == 0) return;
        DebugMessage("bind() failed with error %d\n", error);
        if (!told) {
            WriteError("%s; masters over TCP are still served, discovery waits for the port",
                       CannotListenText("UDP", any.port, error).c_str());
        }
        {
            PulseWait waiting(&server.pulses.discovery);
            std::this_thread::sleep_for(TimingOf(server).bindRetryPause);
        }
        socket.Reset();  // first, so that LastSocketError() then speaks of the open
        socket.Reset(OpenUdpSocket());
    }
}

}  // namespace

std::size_t BuildDiscoveryReply(const std::uint8_t* request, std::uint8_t* reply,
                                const ServedImage& served, RegisterImageAreas& scratch) {
    std::memset(reply, 0, kReplyBufferSize);
    const bool identify = request[frame::kFunction] == kIdentifyFunction;
    // Read before the image is locked, as for a request over TCP.
    PublishedSettings settings;
    if (identify) settings = served.refresh.ReadSettings();
    {
        // Both kinds of reply wait for the image, as a request being processed does.
        std::lock_guard<RankedMutex> hold(served.image.lock);
        if (identify) {
            // Anyone can claim an allowed source address: the reply is filled apart, so
            // that it is never a write to the image masters use.
            served.refresh.FillScratch(scratch, settings);
            ReplyWriter out(reply, kReplyBufferSize);
            WriteIdentifyReply(request, out, scratch);
            return out.Length();
        }
    }
    std::memcpy(reply, request, kEchoReplySize);
    reply[frame::kFunction] = FlippedFunction(request[frame::kFunction]);
    SetLengthField(reply, kEchoReplySize);
    return kEchoReplySize;
}

DiscoveryStep ReceiveDiscoveryDatagram(ServerState& server, DiscoveryGatherer& gatherer,
                                       SocketHandle socket) {
    if (!gatherer.Empty()) {
        // Wake in time to discard what no datagram continues.
        int readable;
        {
            PulseWait waiting(&server.pulses.discovery);
            readable = WaitForReadable(socket, MillisecondsUntil(gatherer.NextDeadline()));
        }
        if (readable == 0) {
            gatherer.DiscardStale(DiscoveryGatherer::Clock::now());
            return DiscoveryStep::kIdle;
        }
    }
    std::uint8_t datagram[kRequestBufferSize];
    int error = 0;
    Ipv4Endpoint from{};
    int size;
    {
        PulseWait waiting(&server.pulses.discovery);
        size = ReceiveFromSocket(socket, datagram, sizeof(datagram), &from, &error);
    }
    const bool arrived = size >= 0 || error == kSocketErrorMessageSize;
    if (!arrived) {
        gatherer.DiscardAll();
        return DiscoveryStep::kFailed;
    }
    // Whoever the list refuses costs nothing but the refusal, whatever it sent.
    char senderText[16];
    FormatIpv4(from.address, senderText);
    if (!server.settings.Current()->access.Allows(from.address)) {
        DebugMessage("\r\n<UDP data from %s dropped: not on the access list>", senderText);
        OperatorEvent(EventKind::kDiscoveryRefused, "UDP data from %s dropped: not on the access list", senderText);
        return DiscoveryStep::kRefused;
    }
    if (size < 0) {  // longer than any request: what its sender began goes with it
        DebugMessage("\r\n<UDP datagram from %s:%d over %d bytes dropped>", senderText, from.port,
                     static_cast<int>(kRequestBufferSize));
        OperatorEvent(EventKind::kJunkDropped, "UDP datagram from %s:%d over %d bytes dropped", senderText,
                      from.port, static_cast<int>(kRequestBufferSize));
        gatherer.DiscardFrom(from);
        return DiscoveryStep::kDropped;
    }
    if (size == 0) return DiscoveryStep::kIgnored;
    // Staleness is judged when the socket holds nothing more (above), not here: this
    // datagram may have waited in the socket while its request's time ran out.
    DiscoveryGatherer::Admission admission =
        gatherer.RequestOf(server, from, DiscoveryGatherer::Clock::now());
    if (admission.overBudget) return DiscoveryStep::kOverBudget;
    if (admission.record == nullptr) return DiscoveryStep::kDropped;
    DiscoveryHandle record = std::move(admission.record);
    char localText[16];
    FindLocalAddress(senderText, localText);
    StoreLastLocalAddress(server, localText);
    DebugMessage("\r\nGot UDP Data from %s, Len=%d, CH=%X", senderText, size, RecordId(record.get()));

    switch (gatherer.Append(*record, datagram, size)) {
    case GatherResult::kMore:
        return DiscoveryStep::kGathered;
    case GatherResult::kTooLong:
        return DiscoveryStep::kDropped;
    case GatherResult::kComplete:
        break;
    }
    return HandOver(record) ? DiscoveryStep::kHandedOver : DiscoveryStep::kDropped;
}

void ListenOnce(ServerState& server, DiscoveryGatherer& gatherer, SocketHandle socket) {
    switch (ReceiveDiscoveryDatagram(server, gatherer, socket)) {
    case DiscoveryStep::kFailed:
        std::this_thread::sleep_for(TimingOf(server).receiveRetryPause);
        break;
    case DiscoveryStep::kHandedOver:
        std::this_thread::sleep_for(TimingOf(server).requestPause);
        break;
    default:
        break;
    }
}

int DiscoverListen_Thread(ServerState& server) {
    OwnedSocket socket(OpenUdpSocket());
    if (!socket) {
        DebugMessage("Error INVALID_SOCKET ");
        std::this_thread::sleep_for(TimingOf(server).listenFailPause);
        return 0;
    }
    DebugMessage("\r\n<DiscoverListen_Thread listen_port = %d>", server.config.listenPort);
    BindDiscoveryPort(server, socket);
    DiscoveryGatherer gatherer(TimingOf(server));
    for (;;) ListenOnce(server, gatherer, socket.Get());
}

int DiscoverReply_Thread(DiscoveryHandle record) {
    record->reply.Touch();
    std::uint8_t reply[kReplyBufferSize];
    ServerState& server = *record->server;
    std::size_t size =
        BuildDiscoveryReply(record->data, reply, ServedImageOf(server), *server.discoveryScratch);

    OwnedSocket socket(OpenUdpSocket());
    if (!socket) {
        DebugMessage("Socket Error INVALID_SOCKET ");
        record->reply.End();
        return 0;
    }
    record->socket.store(socket.Get());
    int error = BindSocket(socket.Get(), Ipv4Endpoint{0, 0});  // the system picks the port
    if (error != 0) {
        DebugMessage("UDP bind() failed: %d\n", error);
    } else if (SendToSocket(socket.Get(), reply, size, record->sender, &error) < 0) {
        DebugMessage("sendto() failed: error %d\n", error);
    } else {
        server.counters.discoveryAnswered.fetch_add(1, std::memory_order_relaxed);
    }
    CloseReplySocket(record.get(), socket);
    record->reply.End();
    return 0;
}

int DiscoverWDog_Thread(DiscoveryHandle record) {
    ServerState& server = *record->server;
    const DiscoveryTiming& timing = TimingOf(server);
    char sender[16];
    FormatIpv4(record->sender.address, sender);
    bool ended = record->reply.WaitWhileActive(Span(timing.watchdogTick, timing.watchdogTicks));
    // Idle in watchdog ticks: one past the limit when the wait ran out.
    auto idle = (WorkerActivity::Clock::now() - record->reply.LastActivity()) / timing.watchdogTick;
    DebugMessage("\r\n<Rundown %s:%d, Close=%d, flag=%d, idle=%d>", sender, record->sender.port, 0,
                 record->reply.Running() ? 1 : 0,
                 ended ? static_cast<int>(idle) : timing.watchdogTicks + 1);
    {
        // A reply thread still sending is woken; it closes its socket itself, so the
        // number is never reused under it.
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        SocketHandle socket = record->socket.load();
        if (socket != 0) ShutdownSocket(socket);
    }
    DebugMessage("\r\n<Exit DiscoverWDog_Thread mainloop>");
    RemoveFromTable(record.get());
    record->reply.WaitForEnd(Span(timing.replyEndPoll, timing.replyEndPolls));
    DebugMessage("\r\nW-Dag %s Ended (%d) %X", sender, DiscoveryCount(server), RecordId(record.get()));
    // A reply thread still running after the wait keeps the record until it ends.
    return 0;
}

bool StartDiscoveryListener(ServerState& server) {
    return StartDetachedThread(nullptr, DiscoverListen_Thread, std::ref(server));
}
