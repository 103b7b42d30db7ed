#pragma once

// How many discovery requests each sending address may begin: a token bucket per IPv4
// address (whatever port it sends from), filled at a steady rate up to a small burst. It
// is asked when a request begins, after the access list and before anything else is
// done with it, so a sender that floods the port is held to its own share and every
// other address is heard at once.
//
// A bucket is kept as the moment it will be full again (the time each request uses is
// added to it), so it costs one time stamp per address and no counting while it fills.
// A full bucket is the same as none: the table forgets full buckets first when it needs
// room, and otherwise the one that fills soonest, so a flood from many addresses can
// cost no more memory than the table holds.

#include <chrono>
#include <cstdint>
#include <vector>

// The budget of one address: one request every interval, and at most burst at once.
struct DiscoveryBudgetRule {
    std::chrono::milliseconds interval{500};
    int burst = 4;
};

class DiscoveryBudget {
public:
    using Clock = std::chrono::steady_clock;
    // Addresses tracked at most.
    static constexpr int kAddresses = 128;

    explicit DiscoveryBudget(DiscoveryBudgetRule rule) : rule_(rule) { buckets_.reserve(kAddresses); }

    // True when address may begin a request at now, which then uses one of its budget;
    // false (nothing used) when it has begun all the budget allows.
    bool Take(std::uint32_t address, Clock::time_point now);

    // Addresses whose bucket is not known to be full (at most kAddresses).
    int Tracked() const { return static_cast<int>(buckets_.size()); }

private:
    struct Bucket {
        std::uint32_t address;
        Clock::time_point full;  // when the bucket is full again
    };
    Bucket& BucketOf(std::uint32_t address, Clock::time_point now);

    DiscoveryBudgetRule rule_;
    std::vector<Bucket> buckets_;
};

// Traces requests dropped for their budget without flooding the trace itself: the first
// drop is traced, then at most one line a second, each with the drops since the last.
class OverBudgetTrace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPeriod{1};

    // One more drop, of a request from senderText:port, at now.
    void Note(const char* senderText, std::uint16_t port, Clock::time_point now);

private:
    bool traced_ = false;
    Clock::time_point lastLine_{};
    unsigned untraced_ = 0;
};
