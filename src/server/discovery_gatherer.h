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

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/socket.h"
#include "server/discovery.h"

class DiscoveryGatherer {
public:
    using Clock = std::chrono::steady_clock;

    explicit DiscoveryGatherer(std::chrono::milliseconds partialWait) : partialWait_(partialWait) {}
    DiscoveryGatherer(const DiscoveryGatherer&) = delete;
    DiscoveryGatherer& operator=(const DiscoveryGatherer&) = delete;

    // The request sender is gathering, begun now for server when there is none; nullptr
    // (traced) when the sender is turned away. Stale requests make room first. The
    // gatherer holds the request too while it is being gathered.
    DiscoveryHandle RequestOf(ServerState& server, Ipv4Endpoint sender, Clock::time_point now);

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
    std::vector<Pending> pending_;
    std::vector<TurnedAway> turnedAway_;  // at most one per table slot
};
