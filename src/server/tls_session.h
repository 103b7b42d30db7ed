#pragma once

// The TLS half of a session accepted on the TLS listener: the handshake under its own
// deadline, the master's role read from its certificate, and the check of each request
// against the role's rights. The session thread alone calls these.

#include <cstddef>
#include <cstdint>

#include "modbus/request_processing.h"
#include "server/connection.h"

// Shakes hands with the master within TlsConfig::handshakeTimeout, with the server's
// current certificates. True when the session serves: record->tls, role and rights set,
// the connection no longer handshaking. False when it must end: refused (traced once
// with the address and the reason, counted), not finished in time, or closed meanwhile.
bool ShakeHands(ConnectionRecord* record);

// True when record's master lacks the right request (size bytes) needs: *reply is then
// the refusal (exception 01), traced and counted for its role.
bool RefusedForRole(const ConnectionRecord* record, const std::uint8_t* request, std::size_t size,
                    ModbusReply* reply);
