#pragma once

// The bytes of one TCP connection, cut into requests by the length field of their
// header: a request that arrives in pieces is answered once, and requests that arrive
// together are answered one after the other, however slowly the earlier ones are
// answered. Bytes whose header cannot start a request (protocol identifier not 0, a
// length field below 2) are taken as they stand, as one request, so junk is answered at
// once. A frame whose length field promises more than the request buffer holds is junk
// as well: it is taken once its function code is there, and the rest of what its length
// field covers is passed over as it arrives, so its tail is never taken for a request.
//
// Time is judged only by TakeStale, which the caller calls once it has received all the
// system holds for the connection: bytes that wait for the rest of their frame wait
// from their last byte, never from the first, and never while more of them may already
// be waiting unread.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "modbus/request_processing.h"

class RequestFramer {
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestFramer(std::chrono::milliseconds partialWait) : partialWait_(partialWait) {}

    // Where the next receive goes, and how much fits.
    std::uint8_t* Space() { return bytes_ + held_; }
    std::size_t SpaceSize() const { return kRequestBufferSize - held_; }
    // Counts size bytes received into Space() at now.
    void Received(std::size_t size, Clock::time_point now);

    // Takes the next request into request (kRequestBufferSize bytes, zero past it) and
    // returns its size; 0 while no complete request (or junk) is at the head.
    std::size_t NextRequest(std::uint8_t* request);

    // Once NextRequest has taken all it can: true while bytes wait for the rest of their
    // frame, or the tail of an over-long frame is still due.
    bool Waiting() const { return held_ > 0 || passOver_ > 0; }
    // The end of that wait: partialWait after the last byte received.
    Clock::time_point WaitDeadline() const { return lastReceive_ + partialWait_; }
    // For a caller that found nothing more to receive at now: once the wait is over, the
    // bytes waiting are taken as they stand (their size returned, as NextRequest), and a
    // tail that did not come is no longer passed over (0). Before that, 0 and no change.
    std::size_t TakeStale(std::uint8_t* request, Clock::time_point now);

private:
    struct Head {
        std::size_t take;      // the size of the request at the head; 0: incomplete
        std::size_t passOver;  // what its length field covers beyond what is held
    };
    Head HeadRequest() const;
    std::size_t Take(std::size_t size, std::uint8_t* request);

    std::chrono::milliseconds partialWait_;
    std::uint8_t bytes_[kRequestBufferSize] = {};
    std::size_t held_ = 0;
    std::size_t passOver_ = 0;  // while set, nothing is held
    Clock::time_point lastReceive_{};
};
