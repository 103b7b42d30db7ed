#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kRequestBufferSize = 512;  // a request, zero past what was received
constexpr std::size_t kReplyBufferSize = 265;
constexpr std::size_t kIdentifyReplySize = 176;
constexpr std::size_t kExceptionReplySize = 9;
constexpr std::size_t kEchoReplySize = 12;
constexpr int kIdentifyReplyLength = 170;
constexpr std::uint8_t kIdentifyFunction = 127;

struct ModbusReply {
    std::uint8_t bytes[kReplyBufferSize];
    std::size_t size;  // always the length field + 6
    bool isException;
};

// Turns one request (kRequestBufferSize bytes, zero past the received length) into its
// reply, under DataLock. Never fails: a short request is read with its missing bytes as
// zero, and every refusal is the 9-byte exception reply with exception code 1.
void ProcessRequest(const std::uint8_t* request, ModbusReply& reply);

// Refills the image (identification fill, then status refresh) and writes the 176-byte
// identify reply, all but its length field. Returns 170, the value for that field.
// The caller holds DataLock.
int BuildIdentifyReply(const std::uint8_t* request, std::uint8_t* reply);

// Writes the 9-byte exception reply for request; returns its size.
std::size_t BuildExceptionReply(const std::uint8_t* request, std::uint8_t* reply);

// Writes a 16-bit value high byte first.
inline void PutBigEndian16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value & 0xFF);
}

inline std::uint16_t GetBigEndian16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}
