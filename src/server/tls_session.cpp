#include "server/tls_session.h"

#include <algorithm>
#include <string>
#include <vector>

#include "diagnostics/diagnostics.h"
#include "modbus/frame_header.h"
#include "platform/deadline.h"
#include "server/server_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// How a refusal reads in the trace.
const char* RefusalWords(TlsRefusal refusal) {
    static const char* const kWords[kTlsRefusals] = {
        "refused",
        "no certificate",
        "untrusted certificate",
        "expired certificate",
        "revoked certificate",
        "wrong key usage",
        "protocol version or ciphers",
        "not finished in time",
        "failed",
    };
    return kWords[static_cast<int>(refusal)];
}

// After a finished handshake: the role and its rights, counted and traced.
void TakeRole(ConnectionRecord* record, const char* peer) {
    ServerState& server = *record->server;
    record->handshaking.store(false);
    std::vector<std::uint8_t> der = record->tls->PeerCertificate();
    std::string role;
    RoleReading reading = ReadCertificateRole(der.data(), der.size(), &role);
    if (reading == RoleReading::kOne) record->role = role;
    record->rights = server.config.tls.roles.RightsOf(record->role);
    const bool resumed = record->tls->Resumed();
    server.counters.tlsHandshakes.fetch_add(1, std::memory_order_relaxed);
    if (resumed) server.counters.tlsResumed.fetch_add(1, std::memory_order_relaxed);
    DebugMessage("\r\n<TLS master %s verified%s: %s%s, rights %s>", peer,
                 resumed ? " (resumed session)" : "", reading == RoleReading::kOne ? "role " : "",
                 reading == RoleReading::kOne ? role.c_str() : RoleReadingText(reading),
                 RightsText(record->rights).c_str());
}

}  // namespace

bool ShakeHands(ConnectionRecord* record) {
    ServerState& server = *record->server;
    char peer[16];
    FormatIpv4(record->peer.address, peer);
    record->tls =
        TlsStream::Begin(server.tlsContext.Current(Clock::now()), record->socket.load(), true, "");
    if (!record->tls) {
        DebugMessage("\r\n<TLS connection from %s closed: no TLS session could begin>", peer);
        return false;
    }
    const Clock::time_point deadline = Clock::now() + server.config.tls.handshakeTimeout;
    const int slice = static_cast<int>(server.config.server.closingCheck.count());
    std::string reason;
    int done = 0;
    // In slices: a connection closed to make room, whose shut-down may wake no wait on
    // some systems, stops trying soon after.
    while (done == 0 && !record->closing.load()) {
        done = record->tls->Handshake(std::min(MillisecondsUntil(deadline), slice), &reason);
        if (done == 0 && MillisecondsUntil(deadline) == 0) break;
    }
    if (done == 1) {
        TakeRole(record, peer);
        return true;
    }
    if (record->closing.load()) return false;  // closed to make room or by the watchdog: said there
    const TlsRefusal refusal = done == 0 ? TlsRefusal::kTimedOut : record->tls->Refusal();
    server.counters.tlsRefused[static_cast<int>(refusal)].fetch_add(1, std::memory_order_relaxed);
    DebugMessage("\r\n<TLS handshake from %s refused: %s (%s)>", peer, RefusalWords(refusal),
                 reason.c_str());
    return false;
}

bool RefusedForRole(const ConnectionRecord* record, const std::uint8_t* request, std::size_t size,
                    ModbusReply* reply) {
    const unsigned needed = RightNeeded(request, size);
    if ((needed & ~record->rights) == 0) return false;
    ServerState& server = *record->server;
    reply->size = BuildExceptionReply(request, reply->bytes, ExceptionCode::kIllegalFunction);
    reply->isException = true;
    CountRoleRefusal(server.counters, server.config.tls.roles, record->role);
    char peer[16];
    FormatIpv4(record->peer.address, peer);
    DebugMessage("\r\n<Request from %s refused for its role: %s may not %s (function %d)>", peer,
                 record->role ? record->role->c_str() : "[no role]", RightsText(needed).c_str(),
                 request[frame::kFunction]);
    return true;
}
