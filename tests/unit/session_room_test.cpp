// Making room in a full connection table: the connection unused longest is closed for a
// new master, connections in use never are, and only complete requests count as use.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "debug_screen_probe.h"
#include "loopback_helpers.h"
#include "platform/socket.h"
#include "polling.h"
#include "quick_server.h"
#include "served_connections.h"
#include "server/connection.h"
#include "server/server_state.h"
#include "server/session.h"
#include "socket_exchange.h"

namespace {

using namespace std::chrono_literals;
using Clock = WorkerActivity::Clock;

// One connection of a table built for a case: its master's address, how long ago its
// latest request was, and whether it is a data-center connection.
struct Entry {
    std::uint32_t address;
    std::chrono::milliseconds sinceRequest;
    bool dataCenter = false;
    bool handshaking = false;  // a TLS connection whose handshake has not finished
};

// The records of entries, entered in table in order, each as long unused at now as its
// entry says.
std::vector<ConnectionHandle> Enter(const std::vector<Entry>& entries, ConnectionTable& table,
                                    Clock::time_point now) {
    static DataCenterHostState host{};
    std::vector<ConnectionHandle> records;
    for (const Entry& e : entries) {
        records.push_back(std::make_shared<ConnectionRecord>());
        records.back()->peer.address = e.address;
        records.back()->host = e.dataCenter ? &host : nullptr;
        records.back()->handshaking.store(e.handshaking);
        records.back()->session.Touch(now - e.sinceRequest);
        EXPECT_TRUE(table.Add(records.back()));
    }
    return records;
}

ConnectionRecord* Chosen(const std::vector<ConnectionHandle>& records, int index) {
    return index < 0 ? nullptr : records[static_cast<std::size_t>(index)].get();
}

TEST(OldestUnused, ChoosesTheConnectionUnusedLongest) {
    struct Case {
        const char* what;
        std::vector<Entry> table;
        int chosen;  // index into table; -1: none
    };
    const Case cases[] = {
        {"empty table", {}, -1},
        {"oldest of several unused", {{0, 3s, false}, {0, 12s, false}, {0, 30s, false}, {0, 11s, false}}, 2},
        {"none unused", {{0, 0s, false}, {0, 5s, false}, {0, 9999ms, false}}, -1},
        {"exactly the limit is unused", {{0, 9s, false}, {0, 10s, false}}, 1},
        {"equally old: the first in the table", {{0, 15s, false}, {0, 20s, false}, {0, 20s, false}, {0, 5s, false}}, 1},
        {"a data-center record is never chosen", {{0, 60s, true}, {0, 12s, false}, {0, 2s, false}}, 1},
        {"a data-center record alone", {{0, 60s, true}, {0, 2s, false}}, -1},
        {"an unfinished handshake, however young, before one unused longer",
         {{0, 30s, false}, {0, 1s, false, true}, {0, 12s, false}}, 1},
        {"of unfinished handshakes the one that connected first",
         {{0, 1s, false, true}, {0, 3s, false, true}, {0, 0s, false}}, 1},
        {"a finished handshake counts as any connection",
         {{0, 1s, false, false}, {0, 12s, false, false}}, 1},
    };
    const Clock::time_point now = Clock::time_point(24h);
    for (const Case& c : cases) {
        auto table = std::make_unique<ConnectionTable>();
        std::vector<ConnectionHandle> records = Enter(c.table, *table, now);
        EXPECT_EQ(OldestUnused(*table, now, 10s), Chosen(records, c.chosen)) << c.what;
    }
}

TEST(OldestOfAddress, ChoosesTheAddressOwnOldestOnceItHoldsItsShare) {
    constexpr std::uint32_t kA = 0x0A000001;  // 10.0.0.1
    constexpr std::uint32_t kB = 0x0A000002;
    struct Case {
        const char* what;
        int limit;  // for a newcomer from kA
        std::vector<Entry> table;
        int chosen;  // index into table; -1: none
    };
    const Case cases[] = {
        {"no limit", 0, {{kA, 30s}, {kA, 20s}, {kA, 1s}}, -1},
        {"below its share", 3, {{kA, 30s}, {kA, 20s}, {kB, 40s}}, -1},
        {"at its share: its own oldest, never an older one of another", 2, {{kB, 60s}, {kA, 5s}, {kA, 8s}, {kB, 1s}}, 2},
        {"its unused one before one in use", 2, {{kA, 1s}, {kA, 20s}}, 1},
        {"in use alike: the one used longest ago", 3, {{kA, 2s}, {kA, 4s}, {kA, 3s}}, 1},
        {"above its share (a limit lowered)", 1, {{kA, 2s}, {kB, 9s}, {kA, 6s}}, 2},
        {"equally old: the first in the table", 2, {{kA, 7s}, {kA, 7s}}, 0},
        {"data-center connections do not count", 2, {{kA, 50s, true}, {kA, 3s}, {kB, 9s}}, -1},
    };
    const Clock::time_point now = Clock::time_point(24h);
    for (const Case& c : cases) {
        auto table = std::make_unique<ConnectionTable>();
        std::vector<ConnectionHandle> records = Enter(c.table, *table, now);
        EXPECT_EQ(OldestOfAddress(*table, kA, c.limit), Chosen(records, c.chosen)) << c.what;
    }
}

// A server whose connections are unused after three seconds and idle only after thirty.
ServerState& RoomServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.server.watchdogTicks = 6000;
        config.server.unusedAfter = 3000ms;
        return new ServerState(config);
    }();
    return *server;
}

// A server that lets one address hold four sessions.
ServerState& SharedServer() {
    static ServerState* server = [] {
        ServerConfig config = QuickServerConfig();
        config.server.watchdogTicks = 6000;
        config.maxSessionsPerAddress = 4;
        return new ServerState(config);
    }();
    return *server;
}

class RealTimeSessionRoom : public ServedConnections {
protected:
    // A master whose connection server serves, or refuses (*served false); watched looks
    // on at its record without holding it.
    SocketHandle Connect(ServerState& server, bool* served, std::weak_ptr<ConnectionRecord>* watched = nullptr,
                         std::uint32_t fromAddress = 0) {
        SocketHandle client = ConnectTo(server, served, watched, fromAddress);
        SetReceiveTimeout(client, 5000);
        return client;
    }

    static bool Answered(SocketHandle client) { return Ask(client).size() == 11; }
};

TEST_F(RealTimeSessionRoom, FullTableClosesTheOldestUnusedConnectionForANewMaster) {
    DebugScreenProbe probe;
    ServerState& server = RoomServer();
    const std::uint32_t closedBefore = server.sessionFigures.closedToMakeRoom.load();
    const std::uint32_t refusedBefore = server.sessionFigures.refused.load();
    std::vector<SocketHandle> masters;
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        bool served = false;
        masters.push_back(Connect(server, &served));
        ASSERT_TRUE(served) << i;
        ASSERT_TRUE(Answered(masters.back())) << i;
    }
    EXPECT_EQ(server.sessionFigures.open.load(), static_cast<std::uint32_t>(kConnectionTableSlots));
    // Past the unused time, every master but 3 and 7 asks again.
    std::this_thread::sleep_for(server.config.server.unusedAfter + 300ms);
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        if (i != 3 && i != 7) {
            EXPECT_TRUE(Answered(masters[static_cast<std::size_t>(i)])) << i;
        }
    }

    // Room for two newcomers: 3 (the older) goes first, then 7. The viewer holds only a
    // few traces at a time: what came before is taken away first.
    for (int unused : {3, 7}) {
        if (probe.open()) probe.blocks();
        bool served = false;
        SocketHandle newcomer = Connect(server, &served);
        EXPECT_TRUE(served) << "in place of " << unused;
        if (probe.open()) {
            // Traced with its address and how long it went without a request.
            const std::string prefix = "\r\n<Connection from 127.0.0.1 closed to make room: no request for ";
            int seconds = -1;
            for (const std::string& line : Traces(probe)) {
                if (line.rfind(prefix, 0) == 0) seconds = std::atoi(line.c_str() + prefix.size());
            }
            EXPECT_GE(seconds, 3) << unused;
        }
        EXPECT_TRUE(Answered(newcomer)) << "in place of " << unused;
        EXPECT_TRUE(ClosedByPeer(masters[static_cast<std::size_t>(unused)])) << unused;
    }
    EXPECT_EQ(server.sessionFigures.closedToMakeRoom.load() - closedBefore, 2u);

    // Now every one is in use: the next is refused, and nobody is closed for it.
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        if (i != 3 && i != 7) {
            EXPECT_TRUE(Answered(masters[static_cast<std::size_t>(i)])) << i;
        }
    }
    bool served = true;
    SocketHandle refused = Connect(server, &served);
    EXPECT_FALSE(served);
    EXPECT_TRUE(ClosedByPeer(refused));
    EXPECT_EQ(server.sessionFigures.refused.load() - refusedBefore, 1u);
    EXPECT_EQ(ConnectionCount(server), kConnectionTableSlots);
    EXPECT_EQ(server.sessionFigures.open.load(), static_cast<std::uint32_t>(kConnectionTableSlots));
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        if (i != 3 && i != 7) {
            EXPECT_TRUE(Answered(masters[static_cast<std::size_t>(i)])) << i;
        }
    }
}

// A connection closed to make room while its session is still busy with a request: its
// slot goes to the newcomer, yet the record lives on for the session, which then finds
// its socket shut down and ends, and is freed once the session has let go of it.
TEST_F(RealTimeSessionRoom, RecordClosedToMakeRoomOutlivesItsSlotWhileItsSessionRuns) {
    ServerState& server = RoomServer();
    std::vector<SocketHandle> masters;
    std::vector<std::weak_ptr<ConnectionRecord>> records(kConnectionTableSlots);
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        bool served = false;
        masters.push_back(Connect(server, &served, &records[static_cast<std::size_t>(i)]));
        ASSERT_TRUE(served) << i;
    }
    auto lastActivity = [&](int i) {
        ConnectionHandle record = records[static_cast<std::size_t>(i)].lock();
        return record ? record->session.LastActivity() : Clock::time_point{};
    };
    {
        // Master 0's request waits for the image, then goes unused past the limit; every
        // other master asks later and waits too.
        ImageLockHeldElsewhere hold(server);
        ASSERT_TRUE(SendAll(masters[0], Frame(1, 3, 500, 1)));
        std::this_thread::sleep_for(server.config.server.unusedAfter + 300ms);
        for (int i = 1; i < kConnectionTableSlots; ++i) {
            ASSERT_TRUE(SendAll(masters[static_cast<std::size_t>(i)], Frame(2, 3, 500, 1))) << i;
        }
        ASSERT_TRUE(Eventually([&] {
            for (int i = 1; i < kConnectionTableSlots; ++i) {
                if (lastActivity(i) <= lastActivity(0)) return false;
            }
            return true;
        }));

        bool served = false;
        masters.push_back(Connect(server, &served));
        EXPECT_TRUE(served) << "in place of master 0";
        EXPECT_EQ(ConnectionCount(server), kConnectionTableSlots);
        EXPECT_FALSE(records[0].expired()) << "freed while its session still runs";
    }
    EXPECT_TRUE(ClosedByPeer(masters[0]));
    EXPECT_TRUE(Eventually([&] { return records[0].expired(); }));
    EXPECT_EQ(ReceiveBytes(masters[1], 11).size(), 11u) << "master 1's request is answered";
    EXPECT_TRUE(Answered(masters.back()));
    EXPECT_EQ(ConnectionCount(server), kConnectionTableSlots);
}

// One host that opens connection after connection, every one of them in use, never
// holds more than its share: each one past it closes that host's own connection used
// longest ago, and another master still finds a slot.
TEST_F(RealTimeSessionRoom, AddressAtItsShareMakesRoomFromItsOwnSessions) {
    DebugScreenProbe probe;
    ServerState& server = SharedServer();
    const int share = server.config.maxSessionsPerAddress;
    const std::uint32_t closedBefore = server.sessionFigures.closedToMakeRoom.load();
    std::vector<SocketHandle> host;
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        if (probe.open()) probe.blocks();  // room for the trace of this connection
        bool served = false;
        host.push_back(Connect(server, &served));
        ASSERT_TRUE(served) << i;
        if (probe.open() && i == share) {
            EXPECT_TRUE(Eventually([&] {
                return HasTrace(Traces(probe), "\r\n<Connection from 127.0.0.1 closed to make room for another "
                                               "from that address (at most 4 each): no request for ");
            }));
        }
        ASSERT_TRUE(Answered(host.back())) << i;
        if (i == 1) {
            ASSERT_TRUE(Answered(host[0]));  // in use again: now the second is used longest ago
        }
        if (i == share) {
            // The second went first, though the first connected before it.
            EXPECT_TRUE(ClosedByPeer(host[1]));
            EXPECT_TRUE(Answered(host[0]));
        }
    }
    EXPECT_EQ(ConnectionCount(server), share);
    EXPECT_EQ(server.sessionFigures.closedToMakeRoom.load() - closedBefore,
              static_cast<std::uint32_t>(kConnectionTableSlots - share));
    // The ones it used last are left.
    for (int i = 0; i < kConnectionTableSlots; ++i) {
        if (i < kConnectionTableSlots - share) {
            EXPECT_TRUE(ClosedByPeer(host[static_cast<std::size_t>(i)])) << i;
        } else {
            EXPECT_TRUE(Answered(host[static_cast<std::size_t>(i)])) << i;
        }
    }
    // Another master is served beside them, and closes none of them.
    bool served = false;
    SocketHandle other = Connect(server, &served, nullptr, kSecondLoopback);
    ASSERT_TRUE(served);
    EXPECT_TRUE(Answered(other));
    EXPECT_EQ(ConnectionCount(server), share + 1);
    EXPECT_TRUE(Answered(host.back()));
}

// Bytes that never make up a request are no use of the connection: a master that
// trickles them is closed at its idle time, as one that sends nothing.
TEST_F(RealTimeSessionRoom, BytesOfUnfinishedRequestsDoNotKeepAConnectionAlive) {
    ServerState& server = QuickServer();  // idle after two seconds
    const ServerTiming& timing = server.config.server;
    bool served = false;
    SocketHandle trickler = Connect(server, &served);
    ASSERT_TRUE(served);
    const auto limit = Span(timing.watchdogTick, timing.watchdogTicks) * 3;
    bool closed = false;
    for (auto start = Clock::now(); !closed && Clock::now() - start < limit;) {
        SendAll(trickler, std::string(1, '\0'));  // the first byte of a header, never more
        std::this_thread::sleep_for(timing.partialRequestWait + 100ms);
        closed = ConnectionCount(server) == 0;
    }
    EXPECT_TRUE(closed) << "still served while its bytes trickled in";
}

}  // namespace
