#pragma once

// Connections out to the data-center hosts: each host is announced to with the host name
// and then served as a Modbus master by the same session and watchdog threads as an
// accepted connection. When a connection ends, its watchdog makes the host due again and
// the next attempt follows after the host's send period.

#include <cstddef>
#include <cstdint>

struct ServerState;

constexpr std::size_t kAnnouncementSize = 70;

// The first message on every data-center connection: length 64, unit 1, function 0x7E,
// hostName (at most 31 characters) at byte 8, zeros after it.
void BuildAnnouncement(const char* hostName, std::uint8_t (&announcement)[kAnnouncementSize]);

// Sets every host's countdown to the first countdown.
void ArmDataCenterHosts(ServerState& server);

// One pass over the server's hosts: a host whose countdown is 0 and that has no
// connection is tried (afterwards its countdown is its send period), then a countdown
// above 0 drops by one. A host whose record the previous connection's threads still hold
// stays due and is tried in a later pass.
void RunDataCenterPass(ServerState& server, const std::uint8_t* announcement);

// Announces and serves the data-center hosts for the life of the process.
int WhereIam_Thread(ServerState& server);

// Starts WhereIam_Thread detached; false when no thread could be started.
bool StartDataCenterThread(ServerState& server);
