#include "server/data_center.h"

#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "measure/host_description.h"
#include "modbus/frame_header.h"
#include "platform/deadline.h"
#include "platform/detached_thread.h"
#include "server/server_state.h"
#include "server/session.h"
#include "sysinfo/register_image.h"

namespace {

constexpr std::size_t kNameOffset = frame::kFunctionHeaderSize;
constexpr std::size_t kNameField = 32;
static_assert(kNameOffset + kNameField <= kAnnouncementSize, "the name lies inside the announcement");
constexpr std::uint8_t kAnnounceFunction = 0x7E;

// A data-center attempt that ended, for the journal: error 0 is a connection.
void SayAttempt(const DataCenterHost& host, int error, const char* how) {
    if (error == 0) {
        OperatorEvent(EventKind::kDataCenter, "data-center host %s:%d connected", host.address, host.port);
    } else {
        OperatorEvent(EventKind::kDataCenter, "data-center host %s:%d not connected: %s (error %d)",
                      host.address, host.port, how, error);
    }
}

// Announces to a host that has just been connected to and serves the connection on a
// record of its own, which the host looks on until the connection's threads let go.
void ServeConnectedHost(ServerState& server, int index, OwnedSocket socket,
                        const std::uint8_t* announcement) {
    DataCenterHostState& host = server.dataCenterHosts[index];
    ConnectionHandle record;
    try {
        record = std::make_shared<ConnectionRecord>();
    } catch (const std::exception&) {
        DebugMessage("<Try WhereIam>");
        return;
    }
    record->server = &server;
    record->socket.store(socket.Release());  // the record's from now on
    record->host = &host;
    // Sent before the session starts, so never on a socket the session has closed. A
    // host that does not take it whole is treated as one that could not be connected.
    if (!SendWholeMessage(*record, announcement, kAnnouncementSize)) {
        SayAttempt(host.setting, -1, "it did not take the announcement");
        CloseSocket(record->socket.exchange(0));
        return;
    }
    SayAttempt(host.setting, 0, "");
    server.dataCenterRecords[index] = record;
    {
        // Set before the watchdog can reset it, so its reset is never overwritten.
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        host.connected = true;
    }
    // A session that cannot be started leaves the socket closed and the host due again.
    StartConnectionThreads(record, "[waiting HOST]", "<ModSrv Host Create Thread timeout>");
}

// An attempt has ended: the host waits its send period, of which the pass in which the
// attempt ended is the first.
void CountAttempt(ServerState& server, DataCenterHostState& host) {
    std::lock_guard<RankedMutex> hold(server.sessionLock);
    host.countdown = host.setting.sendPeriod;
    if (host.countdown > 0) --host.countdown;
}

// Starts an attempt. True when it has ended already (connected, or failed at once);
// false while the connect goes on, which attempts then holds.
bool BeginAttempt(ServerState& server, DataCenterAttempts& attempts, int index,
                  const std::uint8_t* announcement) {
    const DataCenterHost host = server.dataCenterHosts[index].setting;  // this thread alone changes it
    std::uint32_t address = 0;
    if (!ParseIpv4(host.address, &address)) return true;  // names are not looked up
    OwnedSocket socket(OpenTcpSocket());
    if (!socket) return true;
    int started = StartConnect(socket.Get(), {address, host.port});
    if (started == kSocketErrorWouldBlock) {
        attempts.socket[index] = std::move(socket);
        attempts.deadline[index] =
            std::chrono::steady_clock::now() + server.config.dataCenter.connectTimeout;
        return false;
    }
    if (started == 0) {
        ServeConnectedHost(server, index, std::move(socket), announcement);
    } else {
        SayAttempt(host, started, "the connect failed");
    }
    return true;  // one that failed at once is closed
}

// Ends the attempts that have settled or run out of time within waitMs.
void SettleAttempts(ServerState& server, DataCenterAttempts& attempts,
                    const std::uint8_t* announcement, int waitMs) {
    SocketHandle sockets[kMaxDataCenterHosts];
    int hosts[kMaxDataCenterHosts];
    int outcomes[kMaxDataCenterHosts];
    std::size_t count = 0;
    for (int i = 0; i < kMaxDataCenterHosts; ++i) {
        if (!attempts.socket[i]) continue;
        sockets[count] = attempts.socket[i].Get();
        hosts[count++] = i;
    }
    if (AwaitConnects(sockets, outcomes, count, waitMs) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));  // try again later
    }
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < count; ++k) {
        const int i = hosts[k];
        const bool going = outcomes[k] == kSocketErrorWouldBlock;
        if (going && now < attempts.deadline[i]) continue;
        OwnedSocket ended = std::move(attempts.socket[i]);
        // One that failed, or had no answer in time, is closed here.
        if (outcomes[k] == 0) {
            ServeConnectedHost(server, i, std::move(ended), announcement);
        } else {
            SayAttempt(server.config.dataCenters.hosts[i], outcomes[k],
                       going ? "no answer in time" : "the connect failed");
        }
        CountAttempt(server, server.dataCenterHosts[i]);
    }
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
    std::lock_guard<RankedMutex> hold(server.sessionLock);
    for (DataCenterHostState& host : server.dataCenterHosts) {
        if (host.inUse) host.countdown = server.config.dataCenter.firstCountdown;
    }
}

namespace {

bool SameHost(const DataCenterHost& a, const DataCenterHost& b) {
    return a.port == b.port && std::strcmp(a.address, b.address) == 0;
}

bool Lists(const DataCenterTableData& table, const DataCenterHost& host) {
    for (int h = 0; h < table.count && h < kMaxDataCenterHosts; ++h) {
        if (SameHost(table.hosts[h], host)) return true;
    }
    return false;
}

// Takes the slots of hosts that wanted no longer lists out of use; their connections are
// closed and their attempts end. Kept hosts take wanted's send period. The caller holds
// the session lock.
void RetireUnlisted(ServerState& server, DataCenterAttempts& attempts, const DataCenterTableData& wanted) {
    for (int i = 0; i < kMaxDataCenterHosts; ++i) {
        DataCenterHostState& slot = server.dataCenterHosts[i];
        if (!slot.inUse) continue;
        for (int h = 0; h < wanted.count && h < kMaxDataCenterHosts; ++h) {
            if (SameHost(wanted.hosts[h], slot.setting)) slot.setting.sendPeriod = wanted.hosts[h].sendPeriod;
        }
        if (Lists(wanted, slot.setting)) continue;
        slot.inUse = false;
        attempts.socket[i].Reset();
        if (ConnectionHandle record = server.dataCenterRecords[i].lock()) CloseAndRemoveLocked(record.get());
        DebugMessage("\r\n<DataCenter host %s port %d: no longer listed, closed>", slot.setting.address,
                     slot.setting.port);
    }
}

// A slot a new host may take: not in use, and no thread holds its previous host's record.
int FreeSlot(const ServerState& server, const DataCenterAttempts& attempts) {
    for (int i = 0; i < kMaxDataCenterHosts; ++i) {
        if (!server.dataCenterHosts[i].inUse && !attempts.socket[i] && server.dataCenterRecords[i].expired()) {
            return i;
        }
    }
    return -1;
}

}  // namespace

bool FollowDataCenterSettings(ServerState& server, DataCenterAttempts& attempts,
                              const DataCenterTableData& wanted) {
    std::lock_guard<RankedMutex> hold(server.sessionLock);
    RetireUnlisted(server, attempts, wanted);
    bool placed = true;
    for (int h = 0; h < wanted.count && h < kMaxDataCenterHosts; ++h) {
        bool running = false;
        for (const DataCenterHostState& slot : server.dataCenterHosts) {
            running = running || (slot.inUse && SameHost(slot.setting, wanted.hosts[h]));
        }
        if (running) continue;
        const int i = FreeSlot(server, attempts);
        if (i < 0) {
            placed = false;  // a closed host's threads still hold its slot: a later pass
            continue;
        }
        DataCenterHostState& slot = server.dataCenterHosts[i];
        slot = DataCenterHostState{};
        slot.setting = wanted.hosts[h];
        slot.inUse = true;  // countdown 0: tried in the next pass
        DebugMessage("\r\n<DataCenter host %s port %d: newly listed>", slot.setting.address, slot.setting.port);
    }
    return placed;
}

bool DataCenterAttempts::Pending() const {
    for (const OwnedSocket& s : socket) {
        if (s) return true;
    }
    return false;
}

void RunDataCenterPass(ServerState& server, DataCenterAttempts& attempts,
                       const std::uint8_t* announcement) {
    for (int i = 0; i < kMaxDataCenterHosts; ++i) {
        if (attempts.socket[i]) continue;  // its countdown waits for the attempt's end
        DataCenterHostState& host = server.dataCenterHosts[i];
        bool due;
        {
            std::lock_guard<RankedMutex> hold(server.sessionLock);
            if (!host.inUse) continue;
            due = host.countdown == 0 && !host.connected;
        }
        // The previous connection's session or watchdog may still run.
        if (due && server.dataCenterRecords[i].expired()) {
            if (BeginAttempt(server, attempts, i, announcement)) CountAttempt(server, host);
            continue;
        }
        std::lock_guard<RankedMutex> hold(server.sessionLock);
        if (host.countdown > 0) --host.countdown;
    }
}

void AwaitDataCenterAttempts(ServerState& server, DataCenterAttempts& attempts,
                             const std::uint8_t* announcement, std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        auto until = end;
        for (int i = 0; i < kMaxDataCenterHosts; ++i) {
            if (attempts.socket[i] && attempts.deadline[i] < until) until = attempts.deadline[i];
        }
        if (!attempts.Pending()) {
            std::this_thread::sleep_until(end);
            return;
        }
        SettleAttempts(server, attempts, announcement, MillisecondsUntil(until));
        if (std::chrono::steady_clock::now() >= end) return;
    }
}

int WhereIam_Thread(ServerState& server) {
    std::uint8_t announcement[kAnnouncementSize];
    {
        // An identify request may refill the host name at the same time.
        std::lock_guard<RankedMutex> hold(server.data.lock);
        BuildAnnouncement(server.fill.hostName, announcement);
    }
    DebugMessage("++++++++++++++++++++++");
    ArmDataCenterHosts(server);
    DataCenterAttempts attempts;
    // None yet: the first pass follows the settings in force, which a thread started by a
    // reload finds with hosts that no slot runs yet.
    std::shared_ptr<const ServerConfig> followed;
    for (;;) {
        std::shared_ptr<const ServerConfig> now = server.settings.Current();
        if (now != followed && FollowDataCenterSettings(server, attempts, now->dataCenters)) followed = now;
        RunDataCenterPass(server, attempts, announcement);
        AwaitDataCenterAttempts(server, attempts, announcement, server.config.dataCenter.passPause);
    }
}

bool StartDataCenterThread(ServerState& server) {
    if (!StartDetachedThread(nullptr, WhereIam_Thread, std::ref(server))) return false;
    server.dataCenterThread.store(true);
    return true;
}
