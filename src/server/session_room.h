#pragma once

// Which connection a new master's connection takes the place of: pure choices over the
// connection table, made under the session lock by ServeAcceptedConnection.

#include <chrono>
#include <cstdint>

#include "server/connection.h"

// The accepted connection of table whose TLS handshake has not finished, the one that
// connected first; without such, the one whose latest request (or connect) lies furthest
// back, when that is at least unusedAfter before now; nullptr when every one is in use.
// Data-center records are never chosen; of equally old ones, the first in the table.
ConnectionRecord* OldestUnused(const ConnectionTable& table, WorkerActivity::Clock::time_point now,
                               std::chrono::milliseconds unusedAfter);

// When address already holds limit accepted connections (or more), the one of them
// whose latest request (or connect) lies furthest back: its unused one, if it has one,
// else the one it used longest ago; of equally old ones, the first in the table.
// nullptr when it holds fewer, or limit is 0 (no limit). Data-center records never
// count and are never chosen.
ConnectionRecord* OldestOfAddress(const ConnectionTable& table, std::uint32_t address, int limit);
