#include "server/server.h"

#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "measure/sampler.h"
#include "platform/detached_thread.h"
#include "platform/process_info.h"
#include "server/data_center.h"
#include "server/discovery.h"
#include "server/listen_failure.h"
#include "server/metrics_listener.h"
#include "server/sampler_wiring.h"
#include "server/service_watch.h"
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
    OperatorEvent(EventKind::kConnectionRefused, "connection from %s refused: not on the access list", peer);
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
// The watchdog judges the loops that started.
void StartBackgroundParts(ServerState& server, LoopJudge& judge) {
    std::printf("Create QvPLC_Thread\n");
    SamplerSetup sampler;
    sampler.figures = &server.figures;
    sampler.outputs = RegisterImageOutputs(server.data);
    sampler.pulse = &server.pulses.sampler;
    if (server.config.extendedFigures) {
        sampler.volumes = &server.volumes;
        sampler.ages = &server.ages;
    }
    if (StartSampler(sampler)) {
        judge.Judge(&server.pulses.sampler, "sampler");
    } else {
        SayMissingPart(server, "the sampler", "processor and network loads stay 0");
    }

    std::printf("Create DiscoverListen_Thread\n");
    if (StartDiscoveryListener(server)) {
        judge.Judge(&server.pulses.discovery, "discovery listener");
    } else {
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

// The TLS listener's certificates, loaded before anything starts: false when they do
// not load, said as a part that cannot start.
bool LoadTlsCertificates(ServerState& server) {
    std::string problem;
    if (server.tlsContext.Load(&problem)) return true;
    char text[1200];
    std::snprintf(text, sizeof(text), "the TLS listener on port %d cannot start: %.1000s",
                  server.config.tls.port, problem.c_str());
    DebugMessage("\r\n<%s>", text);
    WriteError("%s", text);
    if (server.config.reportMissingPart != nullptr) server.config.reportMissingPart(text);
    return false;
}

// Opens the listener of one port; on failure says so as CannotListenText does and
// returns the error code (0: listening).
int OpenListener(ServerState& server, const char* what, std::uint16_t port, OwnedSocket* listener,
                 std::string* failure) {
    int error = 0;
    *listener = OpenModbusListener(server, port, &error);
    if (*listener) return 0;
    std::string text = CannotListenText(what, port, error);
    WriteError("%s", text.c_str());
    if (failure != nullptr) *failure = text;
    return error;
}

void TlsListen_Thread(ServerState* server, SocketHandle listener, PauseGate* acceptGate) {
    MODListen_Thread(*server, listener, *acceptGate, true);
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

    // Without its ports the server would serve no master: it ends here, before any thread
    // could announce it to a data center or answer discovery for it.
    const TlsConfig& tls = server->config.tls;
    const bool plain = tls.plainTcp || tls.port == 0;
    const bool overTls = tls.port != 0 && LoadTlsCertificates(*server);
    if (!plain && !overTls) {
        const char* text = "no Modbus listener can start: the TLS listener cannot, and [TLS] PlainTCP is off";
        WriteError("%s", text);
        if (failure != nullptr) *failure = text;
        return 1;
    }
    OwnedSocket listener;
    if (plain) {
        if (int error = OpenListener(*server, "TCP", server->config.listenPort, &listener, failure)) return error;
    }
    OwnedSocket tlsListener;
    if (overTls) {
        if (int error = OpenListener(*server, "TLS", tls.port, &tlsListener, failure)) return error;
    }

    if (plain) {
        OperatorEvent(EventKind::kStartUp, "serving Modbus TCP on port %d (discovery on UDP port %d)",
                      server->config.listenPort, server->config.listenPort);
    }
    if (overTls) {
        OperatorEvent(EventKind::kStartUp, "serving Modbus over TLS on port %d", tls.port);
    }
    LoopJudge judge;
    if (plain) judge.Judge(&server->pulses.accept, "accept loop");
    if (overTls) judge.Judge(&server->pulses.tlsAccept, "TLS accept loop");
    StartBackgroundParts(*server, judge);
    if (!StartServiceWatch(*server, judge)) {
        SayMissingPart(*server, "the service manager's watch", "no watchdog pings: the service is restarted");
    }
    if (!plain) {
        MODListen_Thread(*server, tlsListener.Get(), acceptGate, true);
        return 0;
    }
    if (tlsListener) {
        std::printf("Create TlsListen_Thread\n");
        std::fflush(stdout);
        if (!StartDetachedThread(nullptr, TlsListen_Thread, server, tlsListener.Get(),
                                 &acceptGate)) {
            SayMissingPart(*server, "the TLS listener", "no master is served over TLS");
        }
    }
    MODListen_Thread(*server, listener.Get(), acceptGate);
    return 0;
}

OwnedSocket OpenModbusListener(const ServerState& server, int* error) {
    return OpenModbusListener(server, server.config.listenPort, error);
}

OwnedSocket OpenModbusListener(const ServerState& server, std::uint16_t port, int* error) {
    OwnedSocket listener(OpenTcpSocket());
    if (!listener) {
        *error = LastSocketError();
        DebugMessage("Error INVALID_SOCKET ");
        std::this_thread::sleep_for(server.config.server.listenFailPause);
        return listener;
    }
    DebugMessage("\r\n<MODListen_Thread listen_port = %d>", port);
    // Never another port: a failed bind is not followed by a listen, which would take
    // one the system picks.
    if ((*error = BindSocket(listener.Get(), Ipv4Endpoint{0, port})) != 0) {
        DebugMessage("bind() failed with error %d\n", *error);
    } else if ((*error = ListenSocket(listener.Get(), kListenBacklog)) != 0) {
        DebugMessage("Error -SOCKET_ERROR listen() failed with error %d\n", *error);
    }
    if (*error != 0) listener.Reset();
    return listener;
}

void AcceptOneConnection(ServerState& server, SocketHandle listener, PauseGate& acceptGate,
                         bool overTls) {
    const ServerTiming& timing = server.config.server;
    acceptGate.WaitWhilePaused();
    auto record = std::make_shared<ConnectionRecord>();
    record->server = &server;
    int error = 0;
    SocketHandle socket;
    {
        // Blocked in accept is the loop's one wait; held at the gate, it is not going
        // round (only the Windows service pauses it, and no watchdog watches there).
        PulseWait waiting(overTls ? &server.pulses.tlsAccept : &server.pulses.accept);
        socket = AcceptSocket(listener, &record->peer, &error);
    }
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
    record->overTls = overTls;
    record->handshaking.store(overTls);

    ServeAcceptedConnection(std::move(record));
    std::this_thread::sleep_for(timing.acceptPause);
}

void MODListen_Thread(ServerState& server, SocketHandle listener, PauseGate& acceptGate,
                      bool overTls) {
    for (;;) AcceptOneConnection(server, listener, acceptGate, overTls);
}
