#pragma once

// The discovery requests being gathered, one per sender: a datagram continues only the
// request that the same address and port began, so bytes from one host never become
// part of another's request or draw its reply. A request that no datagram continued
// within the partial wait is discarded.

#include <chrono>
#include <vector>

#include "platform/socket.h"
#include "server/discovery.h"

class DiscoveryGatherer {
public:
    using Clock = std::chrono::steady_clock;

    explicit DiscoveryGatherer(std::chrono::milliseconds partialWait) : partialWait_(partialWait) {}
    ~DiscoveryGatherer();
    DiscoveryGatherer(const DiscoveryGatherer&) = delete;
    DiscoveryGatherer& operator=(const DiscoveryGatherer&) = delete;

    // The request sender is gathering, begun now for server when there is none. With
    // as many requests gathered as the discovery table has slots, the one continued
    // longest ago is discarded to make room.
    DiscoveryRecord* RequestOf(ServerState& server, Ipv4Endpoint sender, Clock::time_point now);

    // Takes record out: it was handed over or dropped by the caller.
    void Release(DiscoveryRecord* record);

    // Discards (and traces) the requests of sender, or of every sender.
    void DiscardFrom(Ipv4Endpoint sender);
    void DiscardAll();
    // Discards (and traces) every request that no datagram continued within the wait.
    void DiscardStale(Clock::time_point now);

    bool Empty() const { return pending_.empty(); }
    // When the next request becomes stale; only while not Empty().
    Clock::time_point NextDeadline() const;

private:
    struct Pending {
        DiscoveryRecord* record;
        Clock::time_point continued;
    };
    void Discard(std::size_t index);

    std::chrono::milliseconds partialWait_;
    std::vector<Pending> pending_;
};
