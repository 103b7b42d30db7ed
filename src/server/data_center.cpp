#include "server/data_center.h"

#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "measure/host_description.h"
#include "modbus/frame_header.h"
#include "platform/detached_thread.h"
#include "server/server_state.h"
#include "server/session.h"
#include "sysinfo/register_image.h"

namespace {

constexpr std::size_t kNameOffset = frame::kHeaderSize;
constexpr std::size_t kNameField = 32;
static_assert(kNameOffset + kNameField <= kAnnouncementSize, "the name lies inside the announcement");
constexpr std::uint8_t kAnnounceFunction = 0x7E;

// A connected socket to the host, or 0. Names are not looked up.
SocketHandle ConnectToHost(const DataCenterHost& host) {
    SocketHandle socket = OpenTcpSocket();
    if (socket == 0) return 0;
    std::uint32_t address = 0;
    if (!ParseIpv4(host.address, &address) || ConnectSocket(socket, {address, host.port}) != 0) {
        CloseSocket(socket);
        return 0;
    }
    return socket;
}

// Sets the host's record up for a new connection. Only called while no thread holds it.
void ResetRecord(ServerState& server, ConnectionRecord& record, SocketHandle socket,
                 DataCenterHost* host) {
    record.server = &server;
    record.socket.store(socket);
    record.peer = Ipv4Endpoint{};
    record.sessionThread = std::thread::id{};
    record.session.Reset();
    {
        std::lock_guard<std::mutex> hold(record.startLock);
        record.startEvent.reset();
    }
    // Marked before any thread starts, so that no holder ever takes it for an accepted
    // connection's record and releases it.
    record.dataCenter = 1;
    record.owner = host;
    record.holders.store(0);
    std::lock_guard<std::mutex> hold(server.sessionLock);
    record.sessionFinished = false;
    record.closing.store(false);
}

// Ends a connection that no watchdog watches: a running session is woken by the
// shutdown and closes the socket; the host is free again.
void AbandonConnection(ConnectionRecord& record, DataCenterHost& host) {
    std::lock_guard<std::mutex> hold(record.server->sessionLock);
    SocketHandle socket = record.socket.load();
    if (socket != 0) ShutdownSocket(socket);
    host.socket = 0;
}

// Starts the session and its watchdog on the host's record. False when the session could
// not be started; the record is then held by nobody and the socket still open.
bool StartDataCenterSession(ConnectionRecord& record, DataCenterHost& host) {
    record.holders.store(2);  // the session and the watchdog
    bool running = StartSession(record, "[waiting HOST]", "<ModSrv Host Create Thread timeout>");
    if (!running) record.holders.store(0);
    if (running && !StartWatchdog(record)) {
        AbandonConnection(record, host);
        ReleaseRecord(&record);  // the watchdog's hold
    }
    return running;
}

// One connection attempt. False when it was put off because the previous connection's
// session or watchdog still holds the host's record.
bool AttemptConnection(ServerState& server, int index, const std::uint8_t* announcement) {
    ConnectionRecord& record = server.dataCenterRecords[index];
    DataCenterHost& host = server.dataCenters.hosts[index];
    if (record.holders.load(std::memory_order_acquire) != 0) return false;
    try {
        SocketHandle socket = ConnectToHost(host);
        if (socket == 0) return true;
        ResetRecord(server, record, socket, &host);
        // Sent before the session starts, so never on a socket the session has closed.
        int error = 0;
        SendSocket(socket, announcement, kAnnouncementSize, &error);
        {
            // Set before the watchdog can reset it, so its reset is never overwritten.
            std::lock_guard<std::mutex> hold(server.sessionLock);
            host.socket = socket;
        }
        if (!StartDataCenterSession(record, host)) {
            // Nobody would serve or close it: close it and let the countdown run.
            std::lock_guard<std::mutex> hold(server.sessionLock);
            host.socket = 0;
            record.socket.store(0);
            CloseSocket(socket);
        }
    } catch (const std::exception&) {
        DebugMessage("<Try WhereIam>");
    }
    return true;
}

}  // namespace

void BuildAnnouncement(const char* hostName, std::uint8_t (&announcement)[kAnnouncementSize]) {
    std::memset(announcement, 0, sizeof(announcement));
    SetLengthField(announcement, kAnnouncementSize);
    announcement[frame::kUnit] = 1;
    announcement[frame::kFunction] = kAnnounceFunction;
    std::size_t length = strnlen(hostName, kNameField - 1);
    std::memcpy(announcement + kNameOffset, hostName, length);
}

void ArmDataCenterHosts(ServerState& server) {
    std::lock_guard<std::mutex> hold(server.sessionLock);
    for (int i = 0; i < server.dataCenters.count && i < kMaxDataCenterHosts; ++i) {
        server.dataCenters.hosts[i].countdown = server.config.dataCenter.firstCountdown;
    }
}

void RunDataCenterPass(ServerState& server, const std::uint8_t* announcement) {
    for (int i = 0; i < server.dataCenters.count && i < kMaxDataCenterHosts; ++i) {
        DataCenterHost& host = server.dataCenters.hosts[i];
        bool due;
        {
            std::lock_guard<std::mutex> hold(server.sessionLock);
            due = host.countdown == 0 && host.socket == 0;
        }
        bool attempted = due && AttemptConnection(server, i, announcement);
        std::lock_guard<std::mutex> hold(server.sessionLock);
        if (attempted) host.countdown = host.sendPeriod;
        if (host.countdown > 0) --host.countdown;
    }
}

int WhereIam_Thread(ServerState& server) {
    std::uint8_t announcement[kAnnouncementSize];
    {
        // An identify request may refill the host name at the same time.
        std::lock_guard<std::recursive_mutex> hold(DataLock);
        char hostName[kHostTextSize];
        CopyHostName(hostName);
        BuildAnnouncement(hostName, announcement);
    }
    DebugMessage("++++++++++++++++++++++");
    ArmDataCenterHosts(server);
    for (;;) {
        RunDataCenterPass(server, announcement);
        std::this_thread::sleep_for(server.config.dataCenter.passPause);
    }
}

bool StartDataCenterThread(ServerState& server) {
    return StartDetachedThread(nullptr, WhereIam_Thread, std::ref(server));
}
