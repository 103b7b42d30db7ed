#pragma once

// Everything the server is started with: read from the settings by the program, built
// with short timings by tests. The timing defaults are the production values.

#include <chrono>
#include <cstdint>
#include <string>

#include "modbus/request_options.h"
#include "server/access_list.h"
#include "server/discovery_budget.h"
#include "server/data_center_table.h"
#include "server/metrics_config.h"
#include "server/roles.h"
#include "platform/tls_stream.h"

// The TCP server's ticks and pauses.
struct ServerTiming {
    // The idle limit, tick x ticks: a connection without a request for that long is
    // closed by its watchdog.
    std::chrono::milliseconds watchdogTick{20};
    int watchdogTicks = 2500;
    // A connection without a request for this long is unused: when every slot is taken,
    // the one unused longest is closed to make room for a new master.
    std::chrono::milliseconds unusedAfter{10000};
    // How long the watchdog then waits for the session to end, poll x polls.
    std::chrono::milliseconds sessionEndPoll{30};
    int sessionEndPolls = 100;
    std::chrono::milliseconds startWait{20000};
    std::chrono::milliseconds acceptPause{50};
    std::chrono::milliseconds acceptRetryPause{100};
    std::chrono::milliseconds pendingRetryPause{10};
    std::chrono::milliseconds replyPause{2};
    std::chrono::milliseconds listenFailPause{10};
    // Where a watchdog's shut-down does not wake a session waiting for a request, the
    // session looks by itself at most this long after its idle deadline.
    std::chrono::milliseconds closingCheck{200};
    // How long the first bytes of a request wait for its rest before they are taken as
    // they stand.
    std::chrono::milliseconds partialRequestWait{500};
    // A reply (or announcement) not taken whole within this long, in all, ends its
    // session: a master that never reads cannot hold a slot and pile up replies, and one
    // that reads again never finds a reply cut short followed by more.
    std::chrono::milliseconds sendTimeout{10000};
};

// The discovery threads' ticks and pauses.
struct DiscoveryTiming {
    // How long the watchdog waits for the reply thread, tick x ticks, and then, once it
    // has woken the reply, for its end, poll x polls.
    std::chrono::milliseconds watchdogTick{20};
    int watchdogTicks = 1500;
    std::chrono::milliseconds replyEndPoll{30};
    int replyEndPolls = 100;
    std::chrono::milliseconds receiveRetryPause{50};  // after a failed or empty receive
    std::chrono::milliseconds requestPause{20};       // after handing over a request
    std::chrono::milliseconds listenFailPause{10};
    // While another program holds the UDP port, the bind is tried again this often.
    std::chrono::milliseconds bindRetryPause{3000};
    // How long a request begun by a sender waits for that sender's next datagram.
    std::chrono::milliseconds partialRequestWait{1000};
    // How many requests each sending address may begin: 2 a second, 4 at once. A master
    // or tesk_discover asks once and perhaps retries; a few hosts behind one address still
    // fit, and one address can make the service send at most 2 replies a second.
    DiscoveryBudgetRule budget{std::chrono::milliseconds(500), 4};
};

// The data-center loop's pass pause and first countdown.
// tick x ticks as one span.
inline std::chrono::milliseconds Span(std::chrono::milliseconds tick, int ticks) { return tick * ticks; }

struct DataCenterTiming {
    std::chrono::milliseconds passPause{900};
    std::uint16_t firstCountdown = 10;  // passes before the first attempt
    // How long one connection attempt may take before it counts as failed. Attempts run
    // side by side, so a host that does not answer delays no other host.
    std::chrono::milliseconds connectTimeout{5000};
};

// The opt-in Modbus listener over TLS ([TLS] and [ROLES]); port 0: none.
struct TlsConfig {
    std::uint16_t port = 0;
    TlsFiles files;       // paths resolved against the executable's folder
    bool plainTcp = true;  // false: the plain port serves no Modbus (discovery stays)
    RolePolicy roles;
    // A handshake not finished within this long closes its connection.
    std::chrono::milliseconds handshakeTimeout{10000};
    // The files are looked at again (size and time) before a handshake, at most this often.
    std::chrono::milliseconds filesCheckEvery{1000};
};

struct ServerConfig {
    std::uint16_t listenPort = 5111;  // SYSTEM/Port: the TCP and UDP listeners' port
    DataCenterTableData dataCenters{};
    // The settings file whose description and location identify requests publish.
    std::string settingsPath;
    // Who may connect and send discovery requests (everyone without a list).
    AccessList access;
    // The most sessions one address holds at once (ACCESS/MaxSessionsPerAddress): one
    // more from it closes its own oldest. 0: no limit. Data-center connections never count.
    int maxSessionsPerAddress = 0;
    RequestOptions requests;
    // SYSTEM/ExtendedFigures: the input registers and metrics of uptime, volumes and
    // reading ages are published, and the sampler reads the volumes.
    bool extendedFigures = false;
    MetricsConfig metrics;  // the opt-in metrics endpoint
    TlsConfig tls;          // the opt-in TLS listener
    // SYSTEM/DESC and SYSTEM/Location as last read. Identify requests read them from the
    // file themselves; a reload compares them only to say whether they changed.
    std::string description;
    std::string location;
    // Where start-up also says which part could not start, and a reload what it could
    // not apply, beside standard error, the log file and the trace (the Windows service:
    // its event log); nullptr: nowhere else.
    void (*reportMissingPart)(const char* text) = nullptr;
    // Reads the settings file again for a reload: into *read, a configuration of its own
    // with running's timings and callbacks; false, with why in *why, when the file cannot
    // be read or would refuse everyone. nullptr: the server takes no reload requests.
    bool (*rereadSettings)(const ServerConfig& running, ServerConfig* read, std::string* why) = nullptr;
    ServerTiming server;
    DiscoveryTiming discovery;
    DataCenterTiming dataCenter;
};
