// Datagrams from up to 64 senders as the discovery listener feeds them to the gatherer,
// with time passing between them. The input is a run of steps:
//   sender byte: top two bits the kind (0 a datagram; 1 the same datagram from a crowd
//                of senders in turn; 2 the socket found empty, so stale requests are
//                discarded; 3 a datagram over 512 bytes), low six bits the sender (32
//                addresses, two ports each; a crowd starts there and wraps round);
//   time byte:   milliseconds that pass before the step, times 8;
//   for a crowd: a byte, the number of datagrams less one; the senders go round, so a
//                crowd of more than 64 sends some of them the datagram again;
//   for a datagram: a length byte (0 is an empty datagram, which the listener ignores)
//                and that many bytes (fewer at the end).
// A model of what each sender has sent checks the gatherer: never more requests than
// table slots; a request holds exactly its sender's bytes and never more than a record
// holds; it is complete exactly when its length field says so and is then handed over
// once and gone; a live request is never thrown out and a sender is turned away only
// when every slot holds a live request or it was turned away itself within the wait.
// Leaks and double frees are the sanitizers' part.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "modbus/request_processing.h"
#include "server/discovery.h"
#include "server/discovery_gatherer.h"
#include "server/server_config.h"
#include "server/server_state.h"

namespace {

using Clock = DiscoveryGatherer::Clock;
using Bytes = std::vector<std::uint8_t>;
constexpr std::chrono::milliseconds kWait{1000};

void Check(bool holds) {
    if (!holds) std::abort();
}

ServerState& Server() {
    static ServerState* server = new ServerState(ServerConfig{});
    return *server;
}

Ipv4Endpoint SenderOf(unsigned index) {
    return {0x0A000000u + (index & 0x1F), static_cast<std::uint16_t>(1000 + (index >> 5))};
}

// What the gatherer should hold, sender by sender.
struct Model {
    struct Request {
        Bytes bytes;
        Clock::time_point continued;
    };
    std::map<unsigned, Request> requests;
    std::map<unsigned, Clock::time_point> turnedAway;  // when each was last turned away
    // More senders were being turned away at once than the gatherer remembers: from then
    // on it may take the rest of a request that it turned away for a new one.
    bool forgetful = false;

    bool Live(const Request& r, Clock::time_point now) const { return now - r.continued < kWait; }
    int TurnedAwayCount(Clock::time_point now) const {
        int live = 0;
        for (const auto& entry : turnedAway) live += now - entry.second < kWait ? 1 : 0;
        return live;
    }
    int LiveCount(Clock::time_point now) const {
        int live = 0;
        for (const auto& entry : requests) live += Live(entry.second, now) ? 1 : 0;
        return live;
    }
    void DropStale(Clock::time_point now) {
        for (auto it = requests.begin(); it != requests.end();) {
            it = Live(it->second, now) ? std::next(it) : requests.erase(it);
        }
    }
};

bool CompleteRequest(const Bytes& bytes) {
    return bytes.size() >= frame::kFunctionHeaderSize && bytes.size() >= AnnouncedFrameSize(bytes.data());
}

void Datagram(DiscoveryGatherer& gatherer, Model& model, unsigned sender, Clock::time_point now,
              const Bytes& datagram) {
    if (datagram.empty()) return;  // the listener ignores it
    auto known = model.requests.find(sender);
    const bool wasTurnedAway = model.turnedAway.count(sender) != 0 && now - model.turnedAway[sender] < kWait;
    const bool fullOfLive = model.LiveCount(now) >= kDiscoveryTableSlots;

    DiscoveryHandle record = gatherer.RequestOf(Server(), SenderOf(sender), now).record;
    Check(gatherer.Count() <= kDiscoveryTableSlots);
    if (record == nullptr) {
        if (known != model.requests.end()) {
            Check(!model.Live(known->second, now));  // a live request is always continued
            model.requests.erase(known);             // and a stale one is gone
        }
        Check(fullOfLive || wasTurnedAway);
        model.turnedAway[sender] = now;
        if (model.TurnedAwayCount(now) > kDiscoveryTableSlots) model.forgetful = true;
        return;
    }
    // The rest of a request turned away never starts one of its own.
    Check(!wasTurnedAway || model.forgetful);
    Check(record->sender.address == SenderOf(sender).address && record->sender.port == SenderOf(sender).port);
    Check(record->receivedLength >= 0 && record->receivedLength <= static_cast<int>(kRequestBufferSize));
    Bytes before(record->data, record->data + record->receivedLength);
    if (record->receivedLength > 0) {
        Check(known != model.requests.end() && known->second.bytes == before);
    } else if (known != model.requests.end()) {
        Check(!model.Live(known->second, now));  // only a stale request makes way
        model.requests.erase(known);
    }

    const int count = gatherer.Count();
    Bytes gathered = before;
    gathered.insert(gathered.end(), datagram.begin(), datagram.end());
    GatherResult result = gatherer.Append(*record, datagram.data(), static_cast<int>(datagram.size()));
    if (gathered.size() > kRequestBufferSize) {
        Check(result == GatherResult::kTooLong);
        Check(gatherer.Count() == count - 1);
        Check(record.use_count() == 1);  // dropped: the gatherer let go of it
        model.requests.erase(sender);
    } else if (CompleteRequest(gathered)) {
        Check(result == GatherResult::kComplete);
        Check(gatherer.Count() == count - 1);
        Check(record->receivedLength == static_cast<int>(gathered.size()));
        Check(Bytes(record->data, record->data + record->receivedLength) == gathered);
        model.requests.erase(sender);
        Check(record.use_count() == 1);  // handed over: the gatherer holds nothing of it any more
    } else {
        Check(result == GatherResult::kMore);
        Check(gatherer.Count() == count);
        Check(record.use_count() == 2);  // still gathered: the gatherer holds it too
        model.requests[sender] = {gathered, now};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No budget binds: what is checked here is the gathering (the budget has tests of its own).
    DiscoveryTiming timing;
    timing.partialRequestWait = kWait;
    timing.budget = DiscoveryBudgetRule{std::chrono::milliseconds(0), 1};
    DiscoveryGatherer gatherer(timing);
    Model model;
    Clock::time_point now{};
    std::size_t at = 0;
    while (at + 2 <= size) {
        const unsigned kind = data[at] >> 6;
        const unsigned sender = data[at] & 0x3F;
        now += std::chrono::milliseconds(8 * data[at + 1]);
        at += 2;
        if (kind == 2) {
            // The socket held nothing until now: what went stale is discarded, the rest stays.
            gatherer.DiscardStale(now);
            model.DropStale(now);
            Check(gatherer.Count() == static_cast<int>(model.requests.size()));
            if (!gatherer.Empty()) {
                Clock::time_point first = model.requests.begin()->second.continued;
                for (const auto& entry : model.requests) first = std::min(first, entry.second.continued);
                Check(gatherer.NextDeadline() == first + kWait);
            }
            continue;
        }
        if (kind == 3) {
            // Longer than any request: what the sender began goes with it.
            gatherer.DiscardFrom(SenderOf(sender));
            model.requests.erase(sender);
            Check(gatherer.Count() <= static_cast<int>(model.requests.size()));
            continue;
        }
        unsigned crowd = 1;
        if (kind == 1) {
            if (at >= size) break;
            crowd = 1u + data[at++];
        }
        if (at >= size) break;
        std::size_t length = data[at++];
        if (length > size - at) length = size - at;
        const Bytes datagram(data + at, data + at + length);
        at += length;
        for (unsigned i = 0; i < crowd; ++i) {
            Datagram(gatherer, model, (sender + i) & 0x3F, now, datagram);
            // Live requests are all held; stale ones may have made room.
            Check(model.LiveCount(now) <= gatherer.Count());
            Check(gatherer.Count() <= static_cast<int>(model.requests.size()));
        }
    }
    return 0;
}
