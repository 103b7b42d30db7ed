#include "server/server.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "measure/sampler.h"
#include "platform/process_info.h"
#include "server/data_center.h"
#include "server/discovery.h"
#include "server/listen_failure.h"
#include "server/metrics_listener.h"
#include "server/sampler_wiring.h"
#include "server/session.h"
#include "server/settings_reload.h"
#include "sysinfo/system_info.h"

namespace {

constexpr int kListenBacklog = 10;

// A master the access list does not hold: closed at once, without a session or a slot.
void RefuseConnection(ConnectionRecord* record) {
    char peer[16];
    FormatIpv4(record->peer.address, peer);
    DebugMessage("\r\n<Connection from %s refused: not on the access list>", peer);
    record->server->counters.refusedByAccessList.fetch_add(1, std::memory_order_relaxed);
    SocketHandle socket = record->socket.exchange(0);
    ShutdownSocket(socket);
    CloseSocket(socket);
}

// A part of the server that could not start: the server goes on without it, and says so
// wherever an operator looks.
void SayMissingPart(const ServerState& server, const char* part, const char* without) {
    char text[256];
    std::snprintf(text, sizeof(text), "%s cannot start (no thread could be started): %s", part, without);
    DebugMessage("\r\n<%s>", text);
    WriteError("%s", text);
    if (server.config.reportMissingPart != nullptr) server.config.reportMissingPart(text);
}

// Starts the parts that run beside the accept loop; each one that cannot start is said.
void StartBackgroundParts(ServerState& server) {
    std::printf("Create QvPLC_Thread\n");
    SamplerSetup sampler;
    sampler.figures = &server.figures;
    sampler.outputs = RegisterImageOutputs(server.data);
    if (!StartSampler(sampler)) {
        SayMissingPart(server, "the sampler", "processor and network loads stay 0");
    }

    std::printf("Create DiscoverListen_Thread\n");
    if (!StartDiscoveryListener(server)) {
        SayMissingPart(server, "the discovery listener", "discovery requests are not answered");
    }

    if (DataCenterHostCount(server) > 0 && !StartDataCenterThread(server)) {
        SayMissingPart(server, "the data-center connections", "no data-center host is connected");
    }
    std::string said;  // already on standard error, in the log file and the trace
    if (!StartMetricsEndpoint(server, &said) && server.config.reportMissingPart != nullptr) {
        server.config.reportMissingPart(said.c_str());
    }
    // Last, so that a reload finds every part it may restart already started.
    if (server.config.rereadSettings != nullptr && !StartReloadListener(server)) {
        SayMissingPart(server, "the settings reload", "the settings are read again only by a restart");
    }
    std::fflush(stdout);
}

}  // namespace

int RunModServer(const ServerConfig& config, PauseGate& acceptGate, std::string* failure) {
    // The threads started here run for the life of the process and are never joined:
    // their state is never destroyed, not even when this routine returns.
    auto* server = new ServerState(config);
    // Before any server thread starts, so that all of them inherit it.
    UseTimelySleeps();

    {
        std::lock_guard<RankedMutex> hold(server->data.lock);
        InitSystemInfo(server->data.areas, server->sources.identity);
        UpdateSystemStatus(server->data.areas, server->sources.status);
    }

    // Without its port the server would serve no master: it ends here, before any thread
    // could announce it to a data center or answer discovery for it.
    int error = 0;
    OwnedSocket listener = OpenModbusListener(*server, &error);
    if (!listener) {
        std::string text = CannotListenText("TCP", server->config.listenPort, error);
        WriteError("%s", text.c_str());
        if (failure != nullptr) *failure = text;
        return error;
    }

    StartBackgroundParts(*server);
    MODListen_Thread(*server, listener.Get(), acceptGate);
    return 0;
}

OwnedSocket OpenModbusListener(const ServerState& server, int* error) {
    OwnedSocket listener(OpenTcpSocket());
    if (!listener) {
        *error = LastSocketError();
        DebugMessage("Error INVALID_SOCKET ");
        std::this_thread::sleep_for(server.config.server.listenFailPause);
        return listener;
    }
    DebugMessage("\r\n<MODListen_Thread listen_port = %d>", server.config.listenPort);
    // Never another port: a failed bind is not followed by a listen, which would take
    // one the system picks.
    if ((*error = BindSocket(listener.Get(), Ipv4Endpoint{0, server.config.listenPort})) != 0) {
        DebugMessage("bind() failed with error %d\n", *error);
    } else if ((*error = ListenSocket(listener.Get(), kListenBacklog)) != 0) {
        DebugMessage("Error -SOCKET_ERROR listen() failed with error %d\n", *error);
    }
    if (*error != 0) listener.Reset();
    return listener;
}

void AcceptOneConnection(ServerState& server, SocketHandle listener, PauseGate& acceptGate) {
    const ServerTiming& timing = server.config.server;
    acceptGate.WaitWhilePaused();
    auto record = std::make_shared<ConnectionRecord>();
    record->server = &server;
    int error = 0;
    SocketHandle socket = AcceptSocket(listener, &record->peer, &error);
    if (socket == 0) {
        if (error != kSocketErrorAborted) DebugMessage("accept() error %d\n", error);
        std::this_thread::sleep_for(timing.acceptRetryPause);
        return;
    }
    record->socket.store(socket);
    acceptGate.WaitWhilePaused();  // paused while blocked in accept: serve after Continue
    if (!server.settings.Current()->access.Allows(record->peer.address)) {
        // Refused traffic costs nothing but its refusal: no pause, the next accept at once.
        RefuseConnection(record.get());
        return;
    }

    Ipv4Endpoint local{};
    LocalEndpoint(socket, &local);
    char localText[16];
    char peerText[16];
    FormatIpv4(local.address, localText);
    FormatIpv4(record->peer.address, peerText);
    DebugMessage("\r\n IP = Local IP : %s, Guest IP : %s", localText, peerText);
    StoreLastLocalAddress(server, localText);

    ServeAcceptedConnection(std::move(record));
    std::this_thread::sleep_for(timing.acceptPause);
}

void MODListen_Thread(ServerState& server, SocketHandle listener, PauseGate& acceptGate) {
    for (;;) AcceptOneConnection(server, listener, acceptGate);
}
