#include "server/discovery_budget.h"

#include "diagnostics/diagnostics.h"

bool DiscoveryBudget::Take(std::uint32_t address, Clock::time_point now) {
    Bucket& bucket = BucketOf(address, now);
    const int burst = rule_.burst > 0 ? rule_.burst : 1;
    // A bucket that filled up meanwhile starts from now: idle time buys no more than the burst.
    const Clock::time_point from = bucket.full < now ? now : bucket.full;
    const Clock::time_point full = from + rule_.interval;
    if (full - now > rule_.interval * burst) return false;
    bucket.full = full;
    return true;
}

DiscoveryBudget::Bucket& DiscoveryBudget::BucketOf(std::uint32_t address, Clock::time_point now) {
    for (Bucket& bucket : buckets_) {
        if (bucket.address == address) return bucket;
    }
    if (buckets_.size() >= static_cast<std::size_t>(kAddresses)) {
        // Full buckets hold nothing worth keeping.
        for (std::size_t i = buckets_.size(); i-- > 0;) {
            if (buckets_[i].full <= now) buckets_.erase(buckets_.begin() + static_cast<long>(i));
        }
    }
    if (buckets_.size() >= static_cast<std::size_t>(kAddresses)) {
        // None is full: forget the one that fills soonest, which loses its sender the least.
        std::size_t soonest = 0;
        for (std::size_t i = 1; i < buckets_.size(); ++i) {
            if (buckets_[i].full < buckets_[soonest].full) soonest = i;
        }
        buckets_.erase(buckets_.begin() + static_cast<long>(soonest));
    }
    buckets_.push_back({address, now});
    return buckets_.back();
}

void OverBudgetTrace::Note(const char* senderText, std::uint16_t port, Clock::time_point now) {
    ++untraced_;
    if (traced_ && now - lastLine_ < kPeriod) return;
    DebugMessage("\r\n<UDP request from %s:%d dropped: its address is over its budget"
                 " (%u dropped so since the last such line)>",
                 senderText, static_cast<int>(port), untraced_);
    traced_ = true;
    lastLine_ = now;
    untraced_ = 0;
}
