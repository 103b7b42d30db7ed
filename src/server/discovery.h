#pragma once

// Discovery over UDP: a Modbus frame sent as datagrams to the listen port is gathered,
// per sender, until its length field says it is complete and answered to that sender
// from a socket of its own,
// with the identify reply for function code 127 and a 12-byte echo for any other code.

#include <cstddef>
#include <cstdint>

#include "modbus/request_processing.h"
#include "platform/socket.h"
#include "server/discovery_record.h"
#include "sysinfo/system_info.h"

struct ServerState;
class DiscoveryGatherer;

// Builds the reply to a request (kRequestBufferSize bytes, zero past what was gathered)
// into reply (kReplyBufferSize bytes): the identify reply for code 127, else the 12-byte
// echo with the function code's top bit inverted. Both wait for the image's lock. The
// identify reply is filled into scratch (guarded by served.image.lock like the image),
// with the description and location read before the lock, as over TCP: the image served,
// what masters wrote into it and the heartbeat's count are left as they are, since a
// datagram's source address proves nothing. Returns 176 or 12.
std::size_t BuildDiscoveryReply(const std::uint8_t* request, std::uint8_t* reply,
                                const ServedImage& served, RegisterImageAreas& scratch);

// Receives datagrams on the UDP listen port for the life of the process. While another
// program holds the port it says so once ("cannot listen on UDP port N: ...", standard
// error and log file) and tries the bind again every bindRetryPause. Returns 0 only
// when its socket cannot be created.
int DiscoverListen_Thread(ServerState& server);

// What one turn of the listener did.
enum class DiscoveryStep {
    kIdle,        // nothing came before a partial request went stale; stale ones discarded
    kRefused,     // a datagram from a sender the access list does not hold
    kIgnored,     // an empty datagram: nothing to gather
    kDropped,     // a datagram too long, or from a sender turned away, or a request dropped
    kOverBudget,  // the first datagram of a request whose address is over its budget
    kGathered,    // a datagram added to its sender's request, still short
    kHandedOver,  // a request completed and handed to its reply thread and watchdog
    kFailed,      // the receive failed without naming a sender: the socket itself may fail
};

// Receives one datagram on socket into the request its sender is gathering and hands a
// complete request to its reply thread and watchdog (a request that would not fit its
// record, or that finds the table full, is dropped; one whose address is over its
// budget is dropped when it begins, before the local address is looked up). While
// requests are being gathered it waits only until the next of them is stale, and then
// discards it instead. Never pauses: what follows is up to the caller.
DiscoveryStep ReceiveDiscoveryDatagram(ServerState& server, DiscoveryGatherer& gatherer,
                                       SocketHandle socket);

// One turn of the listener: ReceiveDiscoveryDatagram, then the pause its step calls for
// (after a failed receive, so a failing socket is not spun on; after a hand-over, which
// bounds the reply threads and fills of all senders together). A drop costs no pause.
void ListenOnce(ServerState& server, DiscoveryGatherer& gatherer, SocketHandle socket);

// Sends one reply; returns 0.
int DiscoverReply_Thread(DiscoveryHandle record);

// Waits for the reply thread, then removes the record from the table and lets go of it.
// Returns 0.
int DiscoverWDog_Thread(DiscoveryHandle record);

// Starts DiscoverListen_Thread detached; false when no thread could be started.
bool StartDiscoveryListener(ServerState& server);
