#pragma once

// The pieces of the Modbus TCP frame header that every reply (request processing,
// discovery, the data-center announcement) writes the same way; where the fields sit is
// modbus/wire_format.h.

#include <cstddef>
#include <cstdint>

#include "modbus/wire_format.h"

// The exception codes a refusal carries, with their numbers on the wire.
enum class ExceptionCode : std::uint8_t {
    kIllegalFunction = 1,
    kIllegalDataAddress = 2,
    kIllegalDataValue = 3,
};

// Writes a 16-bit value high byte first.
inline void PutBigEndian16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value & 0xFF);
}

inline std::uint16_t GetBigEndian16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}

// The function code with its exception flag inverted: how exception replies and the
// discovery echo mark the code they answer.
inline std::uint8_t FlippedFunction(std::uint8_t function) {
    return static_cast<std::uint8_t>(function ^ frame::kExceptionFlag);
}

// The length field of a frame of size bytes in all.
inline void SetLengthField(std::uint8_t* frameBytes, std::size_t size) {
    PutBigEndian16(frameBytes + frame::kLength, static_cast<std::uint16_t>(size - frame::kLengthCovers));
}

// The length a frame's header announces, header included.
inline std::size_t AnnouncedFrameSize(const std::uint8_t* frameBytes) {
    return GetBigEndian16(frameBytes + frame::kLength) + frame::kLengthCovers;
}

// Copies transaction, protocol, unit and function of request into reply; the length
// field is left to the reply's builder.
void CopyHeader(const std::uint8_t* request, std::uint8_t* reply);

// Writes the 9-byte exception reply to request with the given exception code; returns
// its size.
std::size_t BuildExceptionReply(const std::uint8_t* request, std::uint8_t* reply,
                                ExceptionCode exceptionCode);
