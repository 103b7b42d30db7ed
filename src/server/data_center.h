#pragma once

// Connections out to the data-center hosts: each host is announced to with the host name
// and then served as a Modbus master by the same session and watchdog threads as an
// accepted connection. When a connection ends, its watchdog makes the host due again and
// the next attempt follows after the host's send period. Attempts to several hosts go on
// side by side, each bounded by the connect time-out, so a host that does not answer
// costs the others nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/deadline.h"
#include "platform/owned_socket.h"
#include "server/data_center_table.h"

struct ServerState;

constexpr std::size_t kAnnouncementSize = 70;

// The first message on every data-center connection: length 64, unit 1, function 0x7E,
// hostName (at most 31 characters) at byte 8, zeros after it.
void BuildAnnouncement(const char* hostName, std::uint8_t (&announcement)[kAnnouncementSize]);

// Sets every host's countdown to the first countdown.
void ArmDataCenterHosts(ServerState& server);

// The connection attempts still going on, one place per host. They belong to the thread
// that runs the passes; what is still open when they go is closed.
struct DataCenterAttempts {
    bool Pending() const;

    OwnedSocket socket[kMaxDataCenterHosts];  // none: no attempt going on
    Deadline deadline[kMaxDataCenterHosts] = {};
};

// One pass over the server's hosts: a host whose countdown is 0 and that has no
// connection gets an attempt, which connects without waiting for the host; then a
// countdown above 0 drops by one. An attempt counts when it ends: the host's countdown
// is then its send period, lowered by one for the pass in which it ended. While it goes
// on the host's countdown stands still. A host whose record the previous connection's
// threads still hold stays due and is tried in a later pass.
void RunDataCenterPass(ServerState& server, DataCenterAttempts& attempts,
                       const std::uint8_t* announcement);

// The pause after a pass: lasts pause, and ends every attempt that connects, fails or
// runs out of its connect time-out meanwhile. A connected host is announced to and
// served at once.
void AwaitDataCenterAttempts(ServerState& server, DataCenterAttempts& attempts,
                             const std::uint8_t* announcement, std::chrono::milliseconds pause);

// Makes the hosts run those wanted lists (a reload's): a host no longer listed leaves its
// slot, with its connection closed and its attempt ended; a kept host (same address and
// port) keeps its slot, state and connection and takes its new send period; a new host
// takes a free slot and is tried in the next pass. False while a new host finds no slot
// because a closed host's threads still hold its record: called again, it places it.
bool FollowDataCenterSettings(ServerState& server, DataCenterAttempts& attempts,
                              const DataCenterTableData& wanted);

// Announces and serves the data-center hosts for the life of the process, following
// the hosts of each reload's settings before a pass.
int WhereIam_Thread(ServerState& server);

// Starts WhereIam_Thread detached; false when no thread could be started.
bool StartDataCenterThread(ServerState& server);
