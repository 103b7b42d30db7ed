#include "server/request_framer.h"

#include <cstring>

namespace {

constexpr std::size_t kLengthEnd = frame::kLength + 2;  // the header up to its length field

}  // namespace

void RequestFramer::Received(std::size_t size, Clock::time_point now) {
    lastReceive_ = now;
    std::size_t passed = size < passOver_ ? size : passOver_;
    if (passed > 0) {
        std::memmove(bytes_ + held_, bytes_ + held_ + passed, size - passed);
        passOver_ -= passed;
        size -= passed;
    }
    held_ += size;
}

RequestFramer::Head RequestFramer::HeadRequest() const {
    if (held_ >= frame::kLength && GetBigEndian16(bytes_ + frame::kProtocol) != 0) return {held_, 0};
    if (held_ < kLengthEnd) return {0, 0};
    std::uint16_t length = GetBigEndian16(bytes_ + frame::kLength);
    std::size_t size = AnnouncedFrameSize(bytes_);
    if (length < frame::kShortestLength) return {held_, 0};
    if (size > kRequestBufferSize) {
        // Everything held belongs to this frame (it is shorter than the buffer).
        return held_ >= frame::kFunctionHeaderSize ? Head{held_, size - held_} : Head{0, 0};
    }
    return {held_ >= size ? size : 0, 0};
}

std::size_t RequestFramer::NextRequest(std::uint8_t* request) {
    if (held_ == 0) return 0;
    Head head = HeadRequest();
    if (head.take == 0) return 0;
    passOver_ = head.passOver;
    return Take(head.take, request);
}

std::size_t RequestFramer::TakeStale(std::uint8_t* request, Clock::time_point now) {
    if (std::size_t size = NextRequest(request)) return size;  // a whole one first
    if (!Waiting() || now < WaitDeadline()) return 0;
    passOver_ = 0;
    return held_ > 0 ? Take(held_, request) : 0;
}

std::size_t RequestFramer::Take(std::size_t size, std::uint8_t* request) {
    std::memset(request, 0, kRequestBufferSize);
    std::memcpy(request, bytes_, size);
    held_ -= size;
    std::memmove(bytes_, bytes_ + size, held_);
    return size;
}
