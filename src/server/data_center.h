#pragma once

// Connections out to the data-center hosts: each host is announced to with the host name
// and then served as a Modbus master by the same session and watchdog threads as an
// accepted connection. When a connection ends, its watchdog makes the host due again and
// the next attempt follows after the host's send period.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "server/connection.h"
#include "server/data_center_table.h"

constexpr std::size_t kAnnouncementSize = 70;

// One record per host for the life of the process, reused by each new connection.
extern ConnectionRecord DataCenterRecords[kMaxDataCenterHosts];
extern DataCenterTableData DataCenterTable;

// The data-center loop's pass pause and first countdown; the defaults are the production
// values.
struct DataCenterTiming {
    std::chrono::milliseconds passPause{900};
    std::uint16_t firstCountdown = 10;  // passes before the first attempt
};

extern DataCenterTiming DataCenterTimes;

// The first message on every data-center connection: length 64, unit 1, function 0x7E,
// hostName (at most 31 characters) at byte 8, zeros after it.
void BuildAnnouncement(const char* hostName, std::uint8_t (&announcement)[kAnnouncementSize]);

// Sets every host's countdown to the first countdown.
void ArmDataCenterHosts();

// One pass over DataCenterTable: a host whose countdown is 0 and that has no connection is
// tried (afterwards its countdown is its send period), then a countdown above 0 drops by
// one. A host whose record the previous connection's threads still hold stays due and is
// tried in a later pass.
void RunDataCenterPass(const std::uint8_t* announcement);

// Announces and serves the data-center hosts for the life of the process.
int WhereIam_Thread();

// Starts WhereIam_Thread detached; false when no thread could be started.
bool StartDataCenterThread();
