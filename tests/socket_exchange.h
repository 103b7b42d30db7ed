#pragma once

// Raw Modbus TCP frames over a test's own sockets: the 12-byte request, sending it whole,
// receiving a reply of known size, and telling a connection the other side has closed.
// Bytes come as std::string or as a byte vector, whichever the test compares.

#include <cstdint>
#include <string>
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
