#include "server/discovery_gatherer.h"

#include "diagnostics/diagnostics.h"

namespace {

bool SameSender(const Ipv4Endpoint& a, const Ipv4Endpoint& b) {
    return a.address == b.address && a.port == b.port;
}

}  // namespace

DiscoveryGatherer::~DiscoveryGatherer() {
    for (Pending& p : pending_) delete p.record;
}

DiscoveryRecord* DiscoveryGatherer::RequestOf(ServerState& server, Ipv4Endpoint sender,
                                              Clock::time_point now) {
    for (Pending& p : pending_) {
        if (!SameSender(p.record->sender, sender)) continue;
        p.continued = now;
        return p.record;
    }
    if (pending_.size() >= static_cast<std::size_t>(kDiscoveryTableSlots)) {
        std::size_t oldest = 0;
        for (std::size_t i = 1; i < pending_.size(); ++i) {
            if (pending_[i].continued < pending_[oldest].continued) oldest = i;
        }
        Discard(oldest);
    }
    auto* record = new DiscoveryRecord();
    record->server = &server;
    record->sender = sender;
    pending_.push_back({record, now});
    return record;
}

void DiscoveryGatherer::Release(DiscoveryRecord* record) {
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i].record != record) continue;
        pending_.erase(pending_.begin() + static_cast<long>(i));
        return;
    }
}

void DiscoveryGatherer::DiscardFrom(Ipv4Endpoint sender) {
    for (std::size_t i = pending_.size(); i-- > 0;) {
        if (SameSender(pending_[i].record->sender, sender)) Discard(i);
    }
}

void DiscoveryGatherer::DiscardAll() {
    while (!pending_.empty()) Discard(pending_.size() - 1);
}

void DiscoveryGatherer::DiscardStale(Clock::time_point now) {
    for (std::size_t i = pending_.size(); i-- > 0;) {
        if (now - pending_[i].continued >= partialWait_) Discard(i);
    }
}

DiscoveryGatherer::Clock::time_point DiscoveryGatherer::NextDeadline() const {
    Clock::time_point next = pending_.front().continued;
    for (const Pending& p : pending_) {
        if (p.continued < next) next = p.continued;
    }
    return next + partialWait_;
}

void DiscoveryGatherer::Discard(std::size_t index) {
    DiscoveryRecord* record = pending_[index].record;
    char sender[16];
    FormatIpv4(record->sender.address, sender);
    DebugMessage("\r\n<UDP partial request from %s:%d discarded, %d bytes>", sender,
                 record->sender.port, record->receivedLength);
    delete record;
    pending_.erase(pending_.begin() + static_cast<long>(index));
}
