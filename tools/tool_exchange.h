#pragma once

// What tesk_status and tesk_discover take from a service over the network, with the
// limits that keep a slow, silent or hostile peer from holding them: a connect and each
// reply get a time limit, a whole run gets one, and a discovery collects answers until
// one fixed deadline, keeping only well-formed answers to its own request, one per
// responder. Nothing here prints, so the unit tests run it against peers of their own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/address_table.h"
#include "platform/deadline.h"
#include "platform/socket.h"
#include "platform/tls_stream.h"

// --- The command line ---------------------------------------------------------------

// A decimal number from low to high and nothing else; false for anything else.
bool ParseNumberArgument(const char* text, long low, long high, long* value);
// A port from 1 to 65535, as the socket layer takes it.
bool ParsePortArgument(const char* text, std::uint16_t* port);

// --- TCP: one service ---------------------------------------------------------------

constexpr int kConnectTimedOut = -1;

// Connects socket to remote by deadline: 0, kConnectTimedOut, or the connect's error
// code. A socket whose connect timed out is only fit to be closed.
int ConnectBy(SocketHandle socket, Ipv4Endpoint remote, Deadline deadline);

// The way frames travel to one service: its socket as it is, or a TLS stream over it.
class FrameLink {
public:
    virtual ~FrameLink() = default;
    // As WaitForReadable: 1 readable, 0 timed out, -1 failed (LastError then says why).
    virtual int WaitReadable(int timeoutMs) = 0;
    // As ReceiveSocket: the byte count, 0 when the peer closed, -1 with *error set
    // (kSocketErrorPending: nothing whole yet, wait again).
    virtual int Receive(void* buffer, std::size_t size, int* error) = 0;
    // Sends all size bytes, within timeoutMs in all; false with *error set.
    virtual bool SendAll(const void* data, std::size_t size, int timeoutMs, int* error) = 0;
    // The error code of a failed wait.
    virtual int LastError() const { return LastSocketError(); }
};

// A plain TCP connection: the socket's own calls (its send time-out set by the caller).
class SocketLink final : public FrameLink {
public:
    explicit SocketLink(SocketHandle socket) : socket_(socket) {}
    int WaitReadable(int timeoutMs) override { return WaitForReadable(socket_, timeoutMs); }
    int Receive(void* buffer, std::size_t size, int* error) override {
        return ReceiveSocket(socket_, buffer, size, error);
    }
    bool SendAll(const void* data, std::size_t size, int timeoutMs, int* error) override;

private:
    SocketHandle socket_;
};

// A TLS stream over the connection, its handshake done.
class TlsLink final : public FrameLink {
public:
    explicit TlsLink(TlsStream& stream) : stream_(stream) {}
    int WaitReadable(int timeoutMs) override { return stream_.WaitReadable(timeoutMs); }
    int Receive(void* buffer, std::size_t size, int* error) override { return stream_.Receive(buffer, size, error); }
    bool SendAll(const void* data, std::size_t size, int timeoutMs, int* error) override {
        return stream_.SendWhole(data, size, timeoutMs, error) == static_cast<int>(size);
    }

private:
    TlsStream& stream_;
};

struct ReplyLimits {
    std::chrono::milliseconds perReply;  // from the request's send to the reply's last byte
    std::chrono::milliseconds run;       // the whole run, for the messages
    Deadline runEnd;                     // when the whole run is over
};

enum class ExchangeOutcome {
    kReply,          // a whole frame arrived
    kSendFailed,
    kClosed,         // the service closed the connection
    kNotAFrame,      // the header's length cannot be that of a Modbus TCP frame
    kReceiveFailed,
    kReplyTimedOut,  // the reply was not whole within perReply
    kRunTimedOut,    // the whole run's time was over first
};

struct Exchanged {
    ExchangeOutcome outcome = ExchangeOutcome::kReply;
    int error = 0;  // socket error code of a failed send or receive
};

// Sends request and receives one whole Modbus TCP reply frame into *reply, within the
// reply limit and the run's end, however the bytes are spread in time.
Exchanged ExchangeFrame(FrameLink& link, const std::string& request, const ReplyLimits& limits,
                        std::string* reply);
// The same over the socket itself.
Exchanged ExchangeFrame(SocketHandle socket, const std::string& request, const ReplyLimits& limits,
                        std::string* reply);

// Why an exchange failed, in words ("no reply within 3 s").
std::string DescribeFailure(const Exchanged& exchanged, const ReplyLimits& limits);

// --- UDP: discovery ----------------------------------------------------------------

struct DiscoveryQuery {
    std::uint16_t transaction;  // of the identify request sent
    std::uint32_t asked;        // the address the request went to
    bool broadcast;             // false: only the asked address may answer
};

struct DiscoveryAnswer {
    Ipv4Endpoint from;
    std::string reply;  // the whole identify reply frame
};

// True for an address many services may answer on: the limited broadcast address,
// a multicast address, or the broadcast address of one of the subnets in rows.
bool IsBroadcastAddress(std::uint32_t address, const std::vector<Ipv4AddressRow>& rows);

// The broadcast address of every subnet in rows, each once, in rising order: what
// tesk_discover asks when it is given no address. Host routes and two-address links
// (masks of 31 and 32 bits) have no broadcast address and are left out.
std::vector<std::uint32_t> SubnetBroadcastAddresses(const std::vector<Ipv4AddressRow>& rows);

// True when datagram from that sender answers the query: an identify reply with the
// query's transaction, from the asked address unless the query was a broadcast.
bool AnswersQuery(const DiscoveryQuery& query, const Ipv4Endpoint& from, const std::string& datagram);

// Receives datagrams on socket until deadline and keeps, in arrival order, the first
// answer to query from each responder address. Datagrams that answer nothing (too long,
// malformed, another transaction, a sender not asked, a repeated responder) are
// skipped. A receive failure other than those ends the collection early, with its error
// code in *error (0 otherwise).
std::vector<DiscoveryAnswer> CollectAnswers(SocketHandle socket, const DiscoveryQuery& query,
                                            Deadline deadline, int* error);

// A transaction identifier for a new request: not 0, and unlikely to repeat between runs.
std::uint16_t NewTransaction();
