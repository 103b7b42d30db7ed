#include "tool_exchange.h"

#include <algorithm>
#include <cstdlib>

#include "status_fields.h"

namespace {

// The earlier of the reply's own limit and the run's end, and which of the two it is.
Deadline ReplyDeadline(const ReplyLimits& limits, bool* runEndsFirst) {
    Deadline own = std::chrono::steady_clock::now() + limits.perReply;
    *runEndsFirst = limits.runEnd <= own;
    return *runEndsFirst ? limits.runEnd : own;
}

// Receives until reply holds size bytes or deadline has passed.
Exchanged ReceiveUpTo(FrameLink& link, std::size_t size, Deadline deadline, bool runEndsFirst,
                      std::string* reply) {
    Exchanged result;
    const ExchangeOutcome late = runEndsFirst ? ExchangeOutcome::kRunTimedOut : ExchangeOutcome::kReplyTimedOut;
    while (reply->size() < size) {
        int left = MillisecondsUntil(deadline);
        int ready = left > 0 ? link.WaitReadable(left) : 0;
        if (ready == 0) {
            result.outcome = late;
            return result;
        }
        if (ready < 0) {
            result.outcome = ExchangeOutcome::kReceiveFailed;
            result.error = link.LastError();
            return result;
        }
        char buffer[512];
        std::size_t want = std::min(sizeof(buffer), size - reply->size());
        int error = 0;
        int n = link.Receive(buffer, want, &error);
        if (n == 0) {
            result.outcome = ExchangeOutcome::kClosed;
            return result;
        }
        if (n < 0) {
            if (error == kSocketErrorPending) continue;  // woken without bytes after all
            result.outcome = error == kSocketErrorTimedOut ? late : ExchangeOutcome::kReceiveFailed;
            result.error = error;
            return result;
        }
        reply->append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

std::string Seconds(std::chrono::milliseconds span) {
    auto whole = span.count() / 1000;
    if (span.count() % 1000 == 0) return std::to_string(whole) + " s";
    return std::to_string(span.count()) + " ms";
}

}  // namespace

bool ParseNumberArgument(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParsePortArgument(const char* text, std::uint16_t* port) {
    long value = 0;
    if (!ParseNumberArgument(text, 1, 65535, &value)) return false;
    *port = static_cast<std::uint16_t>(value);
    return true;
}

int ConnectBy(SocketHandle socket, Ipv4Endpoint remote, Deadline deadline) {
    int outcome = StartConnect(socket, remote);
    while (outcome == kSocketErrorWouldBlock) {
        int left = MillisecondsUntil(deadline);
        if (left == 0) return kConnectTimedOut;
        if (AwaitConnects(&socket, &outcome, 1, left) < 0) return LastSocketError();
    }
    return outcome;
}

bool SocketLink::SendAll(const void* data, std::size_t size, int, int* error) {
    return SendSocket(socket_, data, size, error) == static_cast<int>(size);
}

Exchanged ExchangeFrame(FrameLink& link, const std::string& request, const ReplyLimits& limits,
                        std::string* reply) {
    bool runEndsFirst = false;
    const Deadline deadline = ReplyDeadline(limits, &runEndsFirst);
    reply->clear();
    Exchanged result;
    int error = 0;
    if (!link.SendAll(request.data(), request.size(), MillisecondsUntil(deadline), &error)) {
        result.outcome = ExchangeOutcome::kSendFailed;
        result.error = error;
        return result;
    }
    result = ReceiveUpTo(link, frame::kMbapHeaderSize, deadline, runEndsFirst, reply);
    if (result.outcome != ExchangeOutcome::kReply) return result;
    std::size_t size = FrameSize(*reply);
    if (size == 0) {
        result.outcome = ExchangeOutcome::kNotAFrame;
        return result;
    }
    return ReceiveUpTo(link, size, deadline, runEndsFirst, reply);
}

Exchanged ExchangeFrame(SocketHandle socket, const std::string& request, const ReplyLimits& limits,
                        std::string* reply) {
    SocketLink link(socket);
    return ExchangeFrame(link, request, limits, reply);
}

std::string DescribeFailure(const Exchanged& exchanged, const ReplyLimits& limits) {
    const std::string code = " (error " + std::to_string(exchanged.error) + ")";
    switch (exchanged.outcome) {
        case ExchangeOutcome::kReply:
            return "no failure";
        case ExchangeOutcome::kSendFailed:
            return "sending failed" + code;
        case ExchangeOutcome::kClosed:
            return "the service closed the connection";
        case ExchangeOutcome::kNotAFrame:
            return "the reply is no Modbus TCP frame";
        case ExchangeOutcome::kReceiveFailed:
            return "receiving failed" + code;
        case ExchangeOutcome::kReplyTimedOut:
            return "no reply within " + Seconds(limits.perReply);
        case ExchangeOutcome::kRunTimedOut:
            return "no reply before the run's limit of " + Seconds(limits.run);
    }
    return "unknown failure";
}

bool IsBroadcastAddress(std::uint32_t address, const std::vector<Ipv4AddressRow>& rows) {
    if (address == 0xFFFFFFFFu || (address >> 28) == 0xE) return true;  // limited; multicast
    for (const Ipv4AddressRow& row : rows) {
        // A host route (mask of all ones) has no broadcast address of its own.
        if (row.mask != 0xFFFFFFFFu && address == (row.address | ~row.mask)) return true;
    }
    return false;
}

std::vector<std::uint32_t> SubnetBroadcastAddresses(const std::vector<Ipv4AddressRow>& rows) {
    std::vector<std::uint32_t> out;
    for (const Ipv4AddressRow& row : rows) {
        if ((~row.mask) < 3) continue;  // a mask of 31 or 32 bits
        out.push_back(row.address | ~row.mask);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool AnswersQuery(const DiscoveryQuery& query, const Ipv4Endpoint& from, const std::string& datagram) {
    if (!query.broadcast && from.address != query.asked) return false;
    return CheckIdentifyReply(datagram, query.transaction).status == ReplyStatus::Ok;
}

std::vector<DiscoveryAnswer> CollectAnswers(SocketHandle socket, const DiscoveryQuery& query,
                                            Deadline deadline, int* error) {
    std::vector<DiscoveryAnswer> answers;
    *error = 0;
    for (;;) {
        int left = MillisecondsUntil(deadline);
        int ready = left > 0 ? WaitForReadable(socket, left) : 0;
        if (ready == 0) break;
        if (ready < 0) {
            *error = LastSocketError();
            break;
        }
        char buffer[kIdentifyReplySize + 1];  // one byte more shows a longer datagram
        Ipv4Endpoint from{};
        int failure = 0;
        int size = ReceiveFromSocket(socket, buffer, sizeof(buffer), &from, &failure);
        if (size < 0) {
            if (failure == kSocketErrorMessageSize || failure == kSocketErrorPortUnreachable ||
                failure == kSocketErrorPending) {
                continue;
            }
            *error = failure;
            break;
        }
        std::string datagram(buffer, static_cast<std::size_t>(size));
        if (!AnswersQuery(query, from, datagram)) continue;
        bool known = std::any_of(answers.begin(), answers.end(), [&](const DiscoveryAnswer& a) {
            return a.from.address == from.address;
        });
        if (!known) answers.push_back({from, datagram});
    }
    return answers;
}

std::uint16_t NewTransaction() {
    auto a = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    auto b = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::uint64_t mixed = (a ^ (b >> 7)) * 0x9E3779B97F4A7C15ull;
    auto transaction = static_cast<std::uint16_t>(mixed >> 48);
    return transaction != 0 ? transaction : 1;
}
