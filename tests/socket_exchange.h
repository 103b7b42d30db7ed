#pragma once

// Raw Modbus TCP frames over a test's own sockets: the 12-byte request, sending it whole,
// receiving a reply of known size, telling a connection the other side has closed, and a
// client that trickles bytes.
// Bytes come as std::string or as a byte vector, whichever the test compares.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

using ByteVector = std::vector<std::uint8_t>;

// A 12-byte request: transaction, protocol 0, length 6, unit 1, function, start and a
// quantity or value.
template <typename Buffer = std::string>
Buffer Frame(std::uint16_t transaction, std::uint8_t function, std::uint16_t start,
             std::uint16_t quantityOrValue) {
    const std::uint8_t bytes[] = {
        static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction & 0xFF),
        0, 0, 0, 6, 1, function,
        static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start & 0xFF),
        static_cast<std::uint8_t>(quantityOrValue >> 8), static_cast<std::uint8_t>(quantityOrValue & 0xFF)};
    return Buffer(bytes, bytes + sizeof(bytes));
}

template <typename Buffer>
bool SendAll(SocketHandle socket, const Buffer& bytes) {
    int error = 0;
    return SendSocket(socket, bytes.data(), bytes.size(), &error) == static_cast<int>(bytes.size());
}

// Receives until size bytes arrived; fewer when the connection ended or timed out.
template <typename Buffer = std::string>
Buffer ReceiveBytes(SocketHandle socket, std::size_t size) {
    Buffer out;
    std::uint8_t buffer[600];
    while (out.size() < size) {
        int error = 0;
        std::size_t want = size - out.size() < sizeof(buffer) ? size - out.size() : sizeof(buffer);
        int n = ReceiveSocket(socket, buffer, want, &error);
        if (n <= 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// One request and the reply of expected size (empty when the send failed).
template <typename Buffer>
Buffer Exchange(SocketHandle socket, const Buffer& request, std::size_t replySize) {
    if (!SendAll(socket, request)) return Buffer();
    return ReceiveBytes<Buffer>(socket, replySize);
}

// True when the other side has ended the connection: the receive sees its end (or its
// reset) instead of a byte. A receive that merely timed out is no end.
inline bool ClosedByPeer(SocketHandle socket) {
    char byte;
    int error = 0;
    int n = ReceiveSocket(socket, &byte, 1, &error);
    return n == 0 || (n < 0 && error != kSocketErrorPending && error != kSocketErrorTimedOut);
}

// What a master found on its connection, read to the end: how many replies came whole
// and in step, and where the stream first went out of step ("" when it never did).
// Reply t starts with transaction t (from 1) and shape; only the last may be cut short,
// as nothing follows a reply cut short.
struct RepliesFound {
    int whole = 0;
    std::string fault;
};

inline RepliesFound CheckReplies(const std::string& stream, const std::string& shape, std::size_t size) {
    RepliesFound found;
    for (std::size_t at = 0; at < stream.size(); at += size) {
        const int t = found.whole + 1;
        const std::string expected = std::string{static_cast<char>(t >> 8), static_cast<char>(t & 0xFF)} + shape;
        const std::string frame = stream.substr(at, size);
        const std::size_t length = std::min(frame.size(), expected.size());
        if (frame.compare(0, length, expected, 0, length) != 0) {
            found.fault = "reply " + std::to_string(t) + " at byte " + std::to_string(at) + " is out of step";
            return found;
        }
        if (frame.size() == size) ++found.whole;
    }
    return found;
}

// Requests of one kind and what their replies hold after the transaction, up to their
// data: reads of 125 registers, and requests the server refuses with an exception. A
// pipeline of `many` is replies enough to fill a link with small buffers a few times
// over (small replies take more, as a receiver packs many into its buffer).
struct ReplyKind {
    const char* what;
    std::uint8_t function;
    std::uint16_t quantity;
    std::string shape;
    std::size_t size;
    int many;
};

inline std::vector<ReplyKind> ReadAndRefusedReplies() {
    return {
        {"reads of 125 registers", 3, 125, std::string{0, 0, 0, static_cast<char>(253), 1, 3, static_cast<char>(250)}, 259, 4000},
        {"requests refused with an exception", 7, 1, std::string{0, 0, 0, 3, 1, static_cast<char>(0x87), 1}, 9, 20000},
    };
}

// Requests 1 to kind.many of kind, one after the other.
inline std::string PipelinedRequests(const ReplyKind& kind) {
    std::string requests;
    for (int t = 1; t <= kind.many; ++t) requests += Frame(static_cast<std::uint16_t>(t), kind.function, 0, kind.quantity);
    return requests;
}

// Receives until the other side ends the connection or limit bytes came; *ended says
// whether it ended (a receive that timed out is no end).
inline std::string ReceiveUntilEnd(SocketHandle socket, std::size_t limit, bool* ended) {
    std::string stream;
    char buffer[4096];
    *ended = false;
    while (stream.size() < limit) {
        int error = 0;
        int n = ReceiveSocket(socket, buffer, sizeof(buffer), &error);
        if (n <= 0) {
            *ended = n == 0 || (error != kSocketErrorPending && error != kSocketErrorTimedOut);
            break;
        }
        stream.append(buffer, static_cast<std::size_t>(n));
    }
    return stream;
}

// What a master that stopped reading while sender sent its requests finds when it reads
// again: the replies until the connection ends or all `many` of `size` bytes came, and
// whether it ended. The master is then shut down (which stops the sender), the sender
// waited for and the socket closed.
struct StalledRead {
    RepliesFound found;
    bool ended = false;
    std::size_t bytes = 0;
};
inline StalledRead ReadAfterStall(SocketHandle master, std::thread& sender, const std::string& shape,
                                  std::size_t size, int many) {
    SetReceiveTimeout(master, 5000);
    StalledRead read;
    const std::string stream = ReceiveUntilEnd(master, static_cast<std::size_t>(many) * size, &read.ended);
    ShutdownSocket(master);
    sender.join();
    CloseSocket(master);
    read.found = CheckReplies(stream, shape, size);
    read.bytes = stream.size();
    return read;
}

// Sends drip on each of sockets every 100 ms, from a thread of its own, until it ends;
// AwaitRounds waits until count rounds were sent.
class Dripper {
public:
    Dripper(const std::vector<SocketHandle>& sockets, std::string drip)
        : thread_([this, sockets, drip] {
              while (!stop_) {
                  for (SocketHandle socket : sockets) SendAll(socket, drip);  // a closed one just fails
                  ++rounds_;
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~Dripper() {
        stop_ = true;
        thread_.join();
    }
    void AwaitRounds(int count) const {
        while (rounds_ < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::thread thread_;
};
