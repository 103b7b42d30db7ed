#include "server/server.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "measure/sampler.h"
#include "platform/process_info.h"
#include "measure/winring0.h"
#include "server/accept_pause.h"
#include "server/connection.h"
#include "server/data_center.h"
#include "server/discovery.h"
#include "sysinfo/register_image.h"
#include "server/session.h"
#include "server/sampler_wiring.h"
#include "sysinfo/system_info.h"

int ListenPort = 0;
char LastLocalAddress[kLocalAddressSize] = {};

namespace {

constexpr int kListenBacklog = 10;

// Interim, until the server's state owns them.
SamplerFigures Figures;
const std::string kSettingsPath = ExecutableFolder() + "TESKMod.ini";

void StoreLastLocalAddress(const char* address) {
    std::lock_guard<std::recursive_mutex> hold(DataLock);
    std::strncpy(LastLocalAddress, address, sizeof(LastLocalAddress) - 1);
    LastLocalAddress[sizeof(LastLocalAddress) - 1] = '\0';
}

}  // namespace

PublishedSources ServerSources() { return SystemSources(kSettingsPath, Figures, LastLocalAddress); }

int RunModServer(const ServerConfig& config, PauseGate& acceptGate) {
    ListenPort = config.listenPort;
    DataCenterTable = config.dataCenters;
    // SessionLock and DataLock are objects of static storage, ready before any thread.

    const PublishedSources sources = ServerSources();
    InitSystemInfo(sources.identity);
    UpdateSystemStatus(sources.status);

    std::printf("Create QvPLC_Thread\n");
    SamplerSetup sampler;
    sampler.outputs = RegisterImageOutputs();
    sampler.figures = &Figures;
    StartSampler(sampler);

    std::printf("Create DiscoverListen_Thread\n");
    StartDiscoveryListener();

    if (DataCenterTable.count > 0) {
        StartDataCenterThread();
    }
    std::fflush(stdout);

    MODListen_Thread(acceptGate);
    return 0;
}

SocketHandle OpenModbusListener() {
    SocketHandle listener = OpenTcpSocket();
    if (listener == 0) return 0;
    DebugMessage("\r\n<MODListen_Thread listen_port = %d>", ListenPort);
    Ipv4Endpoint any{0, static_cast<std::uint16_t>(ListenPort)};
    if (int error = BindSocket(listener, any)) {
        DebugMessage("bind() failed with error %d\n", error);
    }
    if (int error = ListenSocket(listener, kListenBacklog)) {
        DebugMessage("Error -SOCKET_ERROR listen() failed with error %d\n", error);
    }
    return listener;
}

void AcceptOneConnection(SocketHandle listener, PauseGate& acceptGate) {
    acceptGate.WaitWhilePaused();
    auto* record = new ConnectionRecord();
    int error = 0;
    SocketHandle socket = AcceptSocket(listener, &record->peer, &error);
    if (socket == 0) {
        delete record;
        if (error != kSocketErrorAborted) DebugMessage("accept() error %d\n", error);
        std::this_thread::sleep_for(ServerTimes.acceptRetryPause);
        return;
    }
    record->socket.store(socket);
    acceptGate.WaitWhilePaused();  // paused while blocked in accept: serve after Continue

    Ipv4Endpoint local{};
    LocalEndpoint(socket, &local);
    char localText[16];
    char peerText[16];
    FormatIpv4(local.address, localText);
    FormatIpv4(record->peer.address, peerText);
    DebugMessage("\r\n IP = Local IP : %s, Guest IP : %s", localText, peerText);
    StoreLastLocalAddress(localText);

    ServeAcceptedConnection(record);
    std::this_thread::sleep_for(ServerTimes.acceptPause);
}

void MODListen_Thread(PauseGate& acceptGate) {
    SocketHandle listener = OpenModbusListener();
    if (listener == 0) {
        DebugMessage("Error INVALID_SOCKET ");
        std::this_thread::sleep_for(ServerTimes.listenFailPause);
        return;
    }
    for (;;) AcceptOneConnection(listener, acceptGate);
}
