// One connection's byte stream, cut into arbitrary receives, with time passing between
// them and looks at an empty socket in between. Any stream: every request taken is a
// run of the stream's bytes, in order, at most a buffer long and zero past its end;
// nothing is skipped but the tail an over-long length field covers; the bytes held are
// the last ones received; a look before the wait is over takes nothing. A stream of
// frames with protocol 0 and a length field of at least 2, whose pieces are never more
// than the wait apart: one request per frame, each the frame itself (an over-long one,
// its beginning), and nothing left waiting.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "server/request_framer.h"

namespace {

using Clock = RequestFramer::Clock;
using Bytes = std::vector<std::uint8_t>;
constexpr std::chrono::milliseconds kWait{500};

void Check(bool holds) {
    if (!holds) std::abort();
}

// What the length field of a request covers beyond the request, when it is over-long.
std::size_t TailCovered(const std::uint8_t* request, std::size_t size) {
    if (size < frame::kFunctionHeaderSize || GetBigEndian16(request + frame::kProtocol) != 0) return 0;
    std::size_t announced = AnnouncedFrameSize(request);
    return announced > kRequestBufferSize ? announced - size : 0;
}

class Connection {
public:
    explicit Connection(const Bytes& stream) : stream_(stream) {}

    // Receives up to count more bytes of the stream at now.
    void Receive(std::size_t count, Clock::time_point now) {
        std::size_t end = received_ + count < stream_.size() ? received_ + count : stream_.size();
        while (received_ < end) {
            Check(framer_.SpaceSize() > 0);
            std::size_t piece = end - received_ < framer_.SpaceSize() ? end - received_ : framer_.SpaceSize();
            std::memcpy(framer_.Space(), stream_.data() + received_, piece);
            framer_.Received(piece, now);
            received_ += piece;
            lastReceive_ = now;
            while (Take(framer_.NextRequest(request_.get()))) {
            }
        }
    }

    // A look at the socket found empty at now.
    void LookEmpty(Clock::time_point now) {
        bool early = now < lastReceive_ + kWait;
        std::size_t size = framer_.TakeStale(request_.get(), now);
        if (early) Check(size == 0);
        Take(size);
        if (!early) Check(!framer_.Waiting());
    }

    bool AllReceived() const { return received_ == stream_.size(); }
    const std::vector<Bytes>& Requests() const { return requests_; }
    const RequestFramer& Framer() const { return framer_; }

private:
    // Checks a request just taken (or none: false) against the stream.
    bool Take(std::size_t size) {
        const std::size_t held = kRequestBufferSize - framer_.SpaceSize();  // what waits
        Check(size != 0 || held < kRequestBufferSize);  // a full buffer is always a request
        Check(held == 0 || std::memcmp(framer_.Space() - held, stream_.data() + received_ - held, held) == 0);
        if (size == 0) {
            Check(received_ - held - taken_ <= allowedGap_);
            return false;
        }
        Check(size <= kRequestBufferSize);
        for (std::size_t i = size; i < kRequestBufferSize; ++i) Check(request_[i] == 0);
        const std::size_t at = received_ - held - size;
        Check(at >= taken_ && at - taken_ <= allowedGap_);
        Check(std::memcmp(request_.get(), stream_.data() + at, size) == 0);
        taken_ = at + size;
        allowedGap_ = TailCovered(request_.get(), size);
        requests_.emplace_back(request_.get(), request_.get() + size);
        return true;
    }

    const Bytes& stream_;
    RequestFramer framer_{kWait};
    // Exactly a buffer long, so that the address sanitizer sees a write past it.
    std::unique_ptr<std::uint8_t[]> request_ = std::make_unique<std::uint8_t[]>(kRequestBufferSize);
    std::vector<Bytes> requests_;
    std::size_t received_ = 0;
    std::size_t taken_ = 0;       // the stream offset past the latest request
    std::size_t allowedGap_ = 0;  // what may be passed over after it
    Clock::time_point lastReceive_{};
};

// Frames of protocol 0 and a length field of at least 2, some longer than the buffer.
Bytes ValidFrames(FuzzedDataProvider& in, std::vector<Bytes>* frames) {
    Bytes stream;
    int count = in.ConsumeIntegralInRange<int>(1, 24);
    for (int i = 0; i < count && stream.size() < 70000; ++i) {
        std::uint16_t length = in.ConsumeIntegralInRange<int>(0, 7) != 0
                                   ? in.ConsumeIntegralInRange<std::uint16_t>(2, 1100)
                                   : in.ConsumeIntegral<std::uint16_t>();
        if (length < 2) length = 2;
        Bytes frame = in.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(length) + 6);
        frame.resize(static_cast<std::size_t>(length) + 6);
        frame[2] = frame[3] = 0;
        frame[4] = static_cast<std::uint8_t>(length >> 8);
        frame[5] = static_cast<std::uint8_t>(length & 0xFF);
        stream.insert(stream.end(), frame.begin(), frame.end());
        frames->push_back(std::move(frame));
    }
    return stream;
}

void CheckValid(const std::vector<Bytes>& frames, const Connection& connection) {
    const std::vector<Bytes>& requests = connection.Requests();
    Check(requests.size() == frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Bytes& frame = frames[i];
        const Bytes& request = requests[i];
        if (frame.size() <= kRequestBufferSize) {
            Check(request == frame);
        } else {
            Check(request.size() >= frame::kFunctionHeaderSize && request.size() <= kRequestBufferSize);
            Check(std::memcmp(request.data(), frame.data(), request.size()) == 0);
        }
    }
    Check(!connection.Framer().Waiting());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool valid = in.ConsumeBool();
    std::vector<Bytes> frames;
    Bytes stream;
    if (valid) {
        stream = ValidFrames(in, &frames);
    } else {
        stream = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 4000));
    }
    Connection connection(stream);
    Clock::time_point now{};
    Clock::time_point lastReceive{};
    while (in.remaining_bytes() > 0 && !connection.AllReceived()) {
        // Valid streams keep their pieces within the wait of each other.
        int step = valid ? in.ConsumeIntegralInRange<int>(0, static_cast<int>(kWait.count()) - 1)
                         : in.ConsumeIntegralInRange<int>(0, 1500);
        Clock::time_point at = (valid ? lastReceive : now) + std::chrono::milliseconds(step);
        if (at > now) now = at;
        if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
            connection.LookEmpty(now);
        } else {
            connection.Receive(in.ConsumeIntegralInRange<std::size_t>(1, 700), now);
            lastReceive = now;
        }
    }
    connection.Receive(stream.size(), now);
    if (valid) CheckValid(frames, connection);
    connection.LookEmpty(now + kWait);
    return 0;
}
