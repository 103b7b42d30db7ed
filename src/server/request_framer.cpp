#include "server/request_framer.h"

#include <cstring>

namespace {

constexpr std::size_t kLengthEnd = frame::kLength + 2;  // the header up to its length field
constexpr std::uint16_t kShortestLength = 2;            // unit and function code

}  // namespace

void RequestFramer::Received(std::size_t size, Clock::time_point now) {
    if (held_ == 0) headSince_ = now;
    held_ += size;
    lastReceive_ = now;
}

std::size_t RequestFramer::HeadRequestSize() const {
    if (held_ >= frame::kLength && GetBigEndian16(bytes_ + frame::kProtocol) != 0) return held_;
    if (held_ < kLengthEnd) return 0;
    std::uint16_t length = GetBigEndian16(bytes_ + frame::kLength);
    std::size_t size = AnnouncedFrameSize(bytes_);
    if (length < kShortestLength || size > kRequestBufferSize) return held_;
    return held_ >= size ? size : 0;
}

std::size_t RequestFramer::NextRequest(std::uint8_t* request, Clock::time_point now) {
    if (held_ == 0) return 0;
    std::size_t size = HeadRequestSize();
    if (size == 0 && now >= PartialDeadline()) size = held_;
    return size == 0 ? 0 : Take(size, request);
}

std::size_t RequestFramer::Take(std::size_t size, std::uint8_t* request) {
    std::memset(request, 0, kRequestBufferSize);
    std::memcpy(request, bytes_, size);
    held_ -= size;
    std::memmove(bytes_, bytes_ + size, held_);
    // What is left arrived with the latest receive at the earliest.
    if (held_ > 0) headSince_ = lastReceive_;
    return size;
}
