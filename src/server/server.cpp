#include "server/server.h"

#include <cstdio>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "measure/sampler.h"
#include "server/data_center.h"
#include "server/discovery.h"
#include "server/metrics_listener.h"
#include "server/sampler_wiring.h"
#include "server/session.h"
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
    delete record;
}

}  // namespace

int RunModServer(const ServerConfig& config, PauseGate& acceptGate) {
    // The threads started here run for the life of the process and are never joined:
    // their state is never destroyed, not even when this routine returns.
    auto* server = new ServerState(config);

    InitSystemInfo(server->sources.identity);
    UpdateSystemStatus(server->sources.status);

    std::printf("Create QvPLC_Thread\n");
    SamplerSetup sampler;
    sampler.figures = &server->figures;
    sampler.outputs = RegisterImageOutputs();
    StartSampler(sampler);

    std::printf("Create DiscoverListen_Thread\n");
    StartDiscoveryListener(*server);

    if (server->dataCenters.count > 0) {
        StartDataCenterThread(*server);
    }
    StartMetricsEndpoint(*server);
    std::fflush(stdout);

    MODListen_Thread(*server, acceptGate);
    return 0;
}

SocketHandle OpenModbusListener(const ServerState& server) {
    SocketHandle listener = OpenTcpSocket();
    if (listener == 0) return 0;
    const int port = server.config.listenPort;
    DebugMessage("\r\n<MODListen_Thread listen_port = %d>", port);
    Ipv4Endpoint any{0, static_cast<std::uint16_t>(port)};
    if (int error = BindSocket(listener, any)) {
        DebugMessage("bind() failed with error %d\n", error);
    }
    if (int error = ListenSocket(listener, kListenBacklog)) {
        DebugMessage("Error -SOCKET_ERROR listen() failed with error %d\n", error);
    }
    return listener;
}

void AcceptOneConnection(ServerState& server, SocketHandle listener, PauseGate& acceptGate) {
    const ServerTiming& timing = server.config.server;
    acceptGate.WaitWhilePaused();
    auto* record = new ConnectionRecord();
    record->server = &server;
    int error = 0;
    SocketHandle socket = AcceptSocket(listener, &record->peer, &error);
    if (socket == 0) {
        delete record;
        if (error != kSocketErrorAborted) DebugMessage("accept() error %d\n", error);
        std::this_thread::sleep_for(timing.acceptRetryPause);
        return;
    }
    record->socket.store(socket);
    acceptGate.WaitWhilePaused();  // paused while blocked in accept: serve after Continue
    if (!server.config.access.Allows(record->peer.address)) {
        RefuseConnection(record);
        std::this_thread::sleep_for(timing.acceptPause);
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

    ServeAcceptedConnection(record);
    std::this_thread::sleep_for(timing.acceptPause);
}

void MODListen_Thread(ServerState& server, PauseGate& acceptGate) {
    SocketHandle listener = OpenModbusListener(server);
    if (listener == 0) {
        DebugMessage("Error INVALID_SOCKET ");
        std::this_thread::sleep_for(server.config.server.listenFailPause);
        return;
    }
    for (;;) AcceptOneConnection(server, listener, acceptGate);
}
