#pragma once

// The bytes of one TCP connection, cut into requests by the length field of their
// header: a request that arrives in pieces is answered once, and requests that arrive
// together are answered one after the other. Bytes whose header cannot start a request
// (protocol identifier not 0, a length field below 2 or beyond the request buffer) are
// taken as they stand, as one request, so junk is answered at once; so are the bytes of
// a request whose rest does not come within the partial wait, which brings the stream
// back in step.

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
    // returns its size; 0 when none is ready at now.
    std::size_t NextRequest(std::uint8_t* request, Clock::time_point now);

    // True while bytes wait for the rest of their request; they are taken as they stand
    // once PartialDeadline() has passed.
    bool HasPartial() const { return held_ > 0; }
    Clock::time_point PartialDeadline() const { return headSince_ + partialWait_; }

private:
    // The size of the request at the head, or 0 while it is still incomplete.
    std::size_t HeadRequestSize() const;
    std::size_t Take(std::size_t size, std::uint8_t* request);

    std::chrono::milliseconds partialWait_;
    std::uint8_t bytes_[kRequestBufferSize] = {};
    std::size_t held_ = 0;
    Clock::time_point headSince_{};  // when the bytes at the head arrived
    Clock::time_point lastReceive_{};
};
