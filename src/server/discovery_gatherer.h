#pragma once

// The discovery requests being gathered, one per sender: a datagram continues only the
// request that the same address and port began, so bytes from one host never become
// part of another's request or draw its reply. A request that no datagram continued
// within the partial wait is discarded.
//
// At most as many requests are gathered as the discovery table has slots. A sender
// that finds no room is turned away, and so is the rest of its request: its datagrams
// are dropped until it has been quiet for the partial wait, so that the tail of a
// request whose head was dropped never starts a request of its own. A live request is
// never thrown out for a newcomer, so senders that split their requests cannot push
// each other out in turn.
//
// Before a request is begun, its sender's address must have budget for it
// (DiscoveryBudget): one address sending request after request, from one port or many,
// is held to its share of requests and of the room, and its requests over the budget
// are dropped (counted, and traced a line a second at most) at no cost to anyone else.
// Only a request's first datagram uses the budget, so one sent in pieces costs one. A
// first piece dropped for the budget turns nobody away: the rest of that request is
// judged on its own, and can only become a request of the same sender, paid from the
// same budget.

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/socket.h"
#include "server/discovery_record.h"
#include "server/discovery_budget.h"
#include "server/server_config.h"

class DiscoveryGatherer {
public:
    using Clock = std::chrono::steady_clock;

    // With the partial wait and the budget of timing.
    explicit DiscoveryGatherer(const DiscoveryTiming& timing)
        : partialWait_(timing.partialRequestWait), budget_(timing.budget) {}
    DiscoveryGatherer(const DiscoveryGatherer&) = delete;
    DiscoveryGatherer& operator=(const DiscoveryGatherer&) = delete;

    // Where a datagram goes: the request its sender gathers, or nowhere.
    struct Admission {
        DiscoveryHandle record;   // nullptr: the datagram is dropped (and traced)
        bool overBudget = false;  // dropped because its address is over its budget
    };

    // The request sender is gathering, begun now for server when there is none and the
    // sender's address has budget for one; nothing when the sender is turned away or
    // over its budget (counted in server's counters). Stale requests make room first.
    // The gatherer holds the request too while it is being gathered.
    Admission RequestOf(ServerState& server, Ipv4Endpoint sender, Clock::time_point now);

    // Adds one datagram (size > 0) to record, a request from RequestOf. kComplete: the
    // gatherer lets go of the request, which is the caller's to hand over. kTooLong: it
    // would not fit its record and the gatherer lets go of it with all it gathered
    // (traced). kMore: it stays.
    GatherResult Append(DiscoveryRecord& record, const std::uint8_t* datagram, int size);

    // Discards (and traces) the requests of sender, or of every sender.
    void DiscardFrom(Ipv4Endpoint sender);
    void DiscardAll();
    // Discards (and traces) every request that no datagram continued within the wait.
    void DiscardStale(Clock::time_point now);

    bool Empty() const { return pending_.empty(); }
    int Count() const { return static_cast<int>(pending_.size()); }
    // When the next request becomes stale; only while not Empty().
    Clock::time_point NextDeadline() const;

private:
    struct Pending {
        DiscoveryHandle record;
        Clock::time_point continued;
    };
    // A sender turned away, and when its latest datagram came.
    struct TurnedAway {
        Ipv4Endpoint sender;
        Clock::time_point heard;
    };
    void Discard(std::size_t index);
    // True when sender's datagram at now belongs to a request that was turned away.
    bool StillTurnedAway(Ipv4Endpoint sender, Clock::time_point now);
    void TurnAway(Ipv4Endpoint sender, Clock::time_point now);

    std::chrono::milliseconds partialWait_;
    DiscoveryBudget budget_;
    OverBudgetTrace overBudgetTrace_;
    std::vector<Pending> pending_;
    std::vector<TurnedAway> turnedAway_;  // at most one per table slot
};
