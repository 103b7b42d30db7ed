#include "server/data_center.h"

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "measure/host_description.h"
#include "sysinfo/register_image.h"
#include "modbus/request_processing.h"
#include "server/session.h"

ConnectionRecord DataCenterRecords[kMaxDataCenterHosts];
DataCenterTableData DataCenterTable = {};
DataCenterTiming DataCenterTimes;

namespace {

constexpr std::size_t kNameOffset = 8;
constexpr std::size_t kNameField = 32;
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
void ResetRecord(ConnectionRecord& record, SocketHandle socket, DataCenterHost* host) {
    record.socket.store(socket);
    record.peer = Ipv4Endpoint{};
    record.sessionThread = std::thread::id{};
    record.running.store(0);
    record.idleCount.store(0);
    {
        std::lock_guard<std::mutex> hold(record.startLock);
        record.startEvent.reset();
    }
    // Marked before any thread starts, so that no holder ever takes it for an accepted
    // connection's record and releases it.
    record.dataCenter = 1;
    record.owner = host;
    record.holders.store(0);
    std::lock_guard<std::mutex> hold(SessionLock);
    record.sessionFinished = false;
    record.closing.store(false);
}

// Ends a connection that no watchdog watches: a running session is woken by the
// shutdown and closes the socket; the host is free again.
void AbandonConnection(ConnectionRecord& record, DataCenterHost& host) {
    std::lock_guard<std::mutex> hold(SessionLock);
    SocketHandle socket = record.socket.load();
    if (socket != 0) ShutdownSocket(socket);
    host.socket = 0;
}

// Starts the session and its watchdog on the host's record. False when the session could
// not be started; the record is then held by nobody and the socket still open.
bool StartDataCenterSession(ConnectionRecord& record, DataCenterHost& host) {
    auto started = std::make_shared<ManualResetEvent>();
    {
        std::lock_guard<std::mutex> hold(record.startLock);
        record.startEvent = started;
    }
    record.holders.store(2);  // the session and the watchdog
    bool running = StartRecordThread(ModSrv_Thread, &record, &record.sessionThread);
    if (running) {
        DebugMessage("[waiting HOST]");
        if (!started->WaitFor(ServerTimes.startWait)) {
            DebugMessage("<ModSrv Host Create Thread timeout>");
        }
    } else {
        record.holders.store(0);
    }
    {
        std::lock_guard<std::mutex> hold(record.startLock);
        record.startEvent.reset();
    }
    if (running && !StartRecordThread(ModSrvWDog_Thread, &record)) {
        AbandonConnection(record, host);
        ReleaseRecord(&record);  // the watchdog's hold
    }
    return running;
}

// One connection attempt. False when it was put off because the previous connection's
// session or watchdog still holds the host's record.
bool AttemptConnection(int index, const std::uint8_t* announcement) {
    ConnectionRecord& record = DataCenterRecords[index];
    DataCenterHost& host = DataCenterTable.hosts[index];
    if (record.holders.load(std::memory_order_acquire) != 0) return false;
    try {
        SocketHandle socket = ConnectToHost(host);
        if (socket == 0) return true;
        ResetRecord(record, socket, &host);
        // Sent before the session starts, so never on a socket the session has closed.
        int error = 0;
        SendSocket(socket, announcement, kAnnouncementSize, &error);
        {
            // Set before the watchdog can reset it, so its reset is never overwritten.
            std::lock_guard<std::mutex> hold(SessionLock);
            host.socket = socket;
        }
        if (!StartDataCenterSession(record, host)) {
            // Nobody would serve or close it: close it and let the countdown run.
            std::lock_guard<std::mutex> hold(SessionLock);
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
    PutBigEndian16(announcement + 4, kAnnouncementSize - 6);
    announcement[6] = 1;
    announcement[7] = kAnnounceFunction;
    std::size_t length = strnlen(hostName, kNameField - 1);
    std::memcpy(announcement + kNameOffset, hostName, length);
}

void ArmDataCenterHosts() {
    std::lock_guard<std::mutex> hold(SessionLock);
    for (int i = 0; i < DataCenterTable.count && i < kMaxDataCenterHosts; ++i) {
        DataCenterTable.hosts[i].countdown = DataCenterTimes.firstCountdown;
    }
}

void RunDataCenterPass(const std::uint8_t* announcement) {
    for (int i = 0; i < DataCenterTable.count && i < kMaxDataCenterHosts; ++i) {
        DataCenterHost& host = DataCenterTable.hosts[i];
        bool due;
        {
            std::lock_guard<std::mutex> hold(SessionLock);
            due = host.countdown == 0 && host.socket == 0;
        }
        bool attempted = due && AttemptConnection(i, announcement);
        std::lock_guard<std::mutex> hold(SessionLock);
        if (attempted) host.countdown = host.sendPeriod;
        if (host.countdown > 0) --host.countdown;
    }
}

int WhereIam_Thread() {
    std::uint8_t announcement[kAnnouncementSize];
    {
        // An identify request may refill the host name at the same time.
        std::lock_guard<std::recursive_mutex> hold(DataLock);
        char hostName[kHostTextSize];
        CopyHostName(hostName);
        BuildAnnouncement(hostName, announcement);
    }
    DebugMessage("++++++++++++++++++++++");
    ArmDataCenterHosts();
    for (;;) {
        RunDataCenterPass(announcement);
        std::this_thread::sleep_for(DataCenterTimes.passPause);
    }
}

bool StartDataCenterThread() {
    try {
        std::thread(WhereIam_Thread).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
