#include "server/discovery_gatherer.h"

#include <cstring>
#include <memory>

#include "diagnostics/diagnostics.h"
#include "diagnostics/operator_event.h"
#include "modbus/frame_header.h"
#include "server/server_state.h"

namespace {

bool SameSender(const Ipv4Endpoint& a, const Ipv4Endpoint& b) {
    return a.address == b.address && a.port == b.port;
}

// The sender's address as dotted text, for a trace.
struct SenderText {
    explicit SenderText(const Ipv4Endpoint& sender) { FormatIpv4(sender.address, text); }
    char text[16];
};

bool RequestComplete(const DiscoveryRecord* record) {
    if (record->receivedLength < static_cast<int>(frame::kFunctionHeaderSize)) return false;
    return static_cast<std::size_t>(record->receivedLength) >= AnnouncedFrameSize(record->data);
}

}  // namespace

GatherResult AddDatagram(DiscoveryRecord& record, const std::uint8_t* datagram, int size) {
    if (size > static_cast<int>(kRequestBufferSize) - record.receivedLength) return GatherResult::kTooLong;
    std::memcpy(record.data + record.receivedLength, datagram, static_cast<std::size_t>(size));
    record.receivedLength += size;
    return RequestComplete(&record) ? GatherResult::kComplete : GatherResult::kMore;
}

DiscoveryGatherer::Admission DiscoveryGatherer::RequestOf(ServerState& server, Ipv4Endpoint sender,
                                                          Clock::time_point now) {
    for (Pending& p : pending_) {
        if (!SameSender(p.record->sender, sender)) continue;
        p.continued = now;
        return {p.record};
    }
    if (StillTurnedAway(sender, now)) {
        DebugMessage("\r\n<UDP data from %s:%d dropped: rest of a request turned away>",
                     SenderText(sender).text, sender.port);
        OperatorEvent(EventKind::kTurnedAway, "UDP data from %s:%d dropped: rest of a request turned away",
                      SenderText(sender).text, sender.port);
        return {};
    }
    if (!budget_.Take(sender.address, now)) {
        server.counters.discoveryOverBudget.fetch_add(1, std::memory_order_relaxed);
        overBudgetTrace_.Note(SenderText(sender).text, sender.port, now);
        OperatorEvent(EventKind::kOverBudget, "UDP request from %s:%d dropped: its address is over its budget",
                      SenderText(sender).text, sender.port);
        return {nullptr, true};
    }
    if (pending_.size() >= static_cast<std::size_t>(kDiscoveryTableSlots)) DiscardStale(now);
    if (pending_.size() >= static_cast<std::size_t>(kDiscoveryTableSlots)) {
        // Every request gathered is live: the newcomer waits its turn, none is thrown out.
        TurnAway(sender, now);
        DebugMessage("\r\n<UDP request from %s:%d turned away: %d requests being gathered>",
                     SenderText(sender).text, sender.port, Count());
        OperatorEvent(EventKind::kTurnedAway, "UDP request from %s:%d turned away: %d requests being gathered",
                      SenderText(sender).text, sender.port, Count());
        return {};
    }
    auto record = std::make_shared<DiscoveryRecord>();
    record->server = &server;
    record->sender = sender;
    pending_.push_back({record, now});
    return {record};
}

GatherResult DiscoveryGatherer::Append(DiscoveryRecord& record, const std::uint8_t* datagram,
                                       int size) {
    GatherResult gathered = AddDatagram(record, datagram, size);
    if (gathered == GatherResult::kMore) return gathered;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i].record.get() != &record) continue;
        pending_.erase(pending_.begin() + static_cast<long>(i));
        break;
    }
    if (gathered == GatherResult::kTooLong) {
        // It could never be answered whole: drop it with everything gathered.
        DebugMessage("\r\n<UDP request over %d bytes dropped>", static_cast<int>(kRequestBufferSize));
        OperatorEvent(EventKind::kJunkDropped, "UDP request over %d bytes dropped",
                      static_cast<int>(kRequestBufferSize));
    }
    return gathered;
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
    const DiscoveryRecord& record = *pending_[index].record;
    DebugMessage("\r\n<UDP partial request from %s:%d discarded, %d bytes>",
                 SenderText(record.sender).text, record.sender.port, record.receivedLength);
    OperatorEvent(EventKind::kJunkDropped, "UDP partial request from %s:%d discarded, %d bytes",
                  SenderText(record.sender).text, record.sender.port, record.receivedLength);
    pending_.erase(pending_.begin() + static_cast<long>(index));
}

bool DiscoveryGatherer::StillTurnedAway(Ipv4Endpoint sender, Clock::time_point now) {
    for (std::size_t i = 0; i < turnedAway_.size(); ++i) {
        if (!SameSender(turnedAway_[i].sender, sender)) continue;
        if (now - turnedAway_[i].heard < partialWait_) {
            turnedAway_[i].heard = now;
            return true;
        }
        turnedAway_.erase(turnedAway_.begin() + static_cast<long>(i));
        return false;
    }
    return false;
}

void DiscoveryGatherer::TurnAway(Ipv4Endpoint sender, Clock::time_point now) {
    for (std::size_t i = turnedAway_.size(); i-- > 0;) {
        if (now - turnedAway_[i].heard >= partialWait_) {
            turnedAway_.erase(turnedAway_.begin() + static_cast<long>(i));
        }
    }
    if (turnedAway_.size() >= static_cast<std::size_t>(kDiscoveryTableSlots)) {
        // No room to remember more: forget the one quiet longest, as the least likely to
        // still be sending the rest of its request.
        std::size_t quietest = 0;
        for (std::size_t i = 1; i < turnedAway_.size(); ++i) {
            if (turnedAway_[i].heard < turnedAway_[quietest].heard) quietest = i;
        }
        turnedAway_.erase(turnedAway_.begin() + static_cast<long>(quietest));
    }
    turnedAway_.push_back({sender, now});
}
