#pragma once

// The Modbus TCP frames of this system as they are on the wire, named once for the
// server and the tools alike: where the header's fields sit, how long a frame may be,
// the function codes, what one read may ask for, and the fixed replies (exception,
// echo, identify). Constants only: whatever takes frames apart or builds them, above
// this layer, includes this header instead of writing the numbers again.

#include <cstddef>
#include <cstdint>

namespace frame {
constexpr std::size_t kTransaction = 0;  // 16 bits, echoed
constexpr std::size_t kProtocol = 2;     // 16 bits, echoed
constexpr std::size_t kLength = 4;       // 16 bits: the bytes after this field
constexpr std::size_t kUnit = 6;
constexpr std::size_t kFunction = 7;
// The MBAP header (transaction, protocol, length, unit): what a receiver reads before
// it knows how long the frame is.
constexpr std::size_t kMbapHeaderSize = 7;
// The MBAP header and the function code: where a function's own fields begin.
constexpr std::size_t kFunctionHeaderSize = 8;
constexpr std::size_t kLengthCovers = 6;  // bytes in front of what the length counts
constexpr std::uint16_t kShortestLength = 2;   // unit and function code
constexpr std::uint16_t kLongestLength = 254;  // 260 bytes in all, the longest frame there is
constexpr std::uint8_t kExceptionFlag = 0x80;
}  // namespace frame

// Function codes.
constexpr std::uint8_t kReadCoilsFunction = 1;
constexpr std::uint8_t kReadDiscreteInputsFunction = 2;
constexpr std::uint8_t kReadHoldingFunction = 3;
constexpr std::uint8_t kReadInputFunction = 4;
constexpr std::uint8_t kWriteCoilFunction = 5;
constexpr std::uint8_t kWriteRegisterFunction = 6;
constexpr std::uint8_t kWriteCoilsFunction = 15;
constexpr std::uint8_t kWriteRegistersFunction = 16;
constexpr std::uint8_t kEncapsulatedFunction = 43;  // device identification
constexpr std::uint8_t kIdentifyFunction = 127;     // this system's own

// The most one read may ask for: its data must fit one frame.
constexpr std::uint16_t kMaxReadRegisters = 125;
constexpr std::uint16_t kMaxReadBits = 2000;

// The exception reply: the header, then the exception code.
constexpr std::size_t kExceptionReplySize = frame::kFunctionHeaderSize + 1;
// The reply to a write: the request's header, start and quantity or value.
constexpr std::size_t kEchoReplySize = frame::kFunctionHeaderSize + 4;

// The identify reply: after the header five text fields of 32 bytes each, as the
// registers hold them, then the memory size low byte first, then zeros to its fixed size.
namespace identify {
constexpr std::size_t kTextBytes = 32;
constexpr std::size_t kLocalAddress = frame::kFunctionHeaderSize;
constexpr std::size_t kHostName = kLocalAddress + kTextBytes;
constexpr std::size_t kDomainName = kHostName + kTextBytes;
constexpr std::size_t kOsEdition = kDomainName + kTextBytes;
constexpr std::size_t kCpuBrand = kOsEdition + kTextBytes;
constexpr std::size_t kTotalMemory = kCpuBrand + kTextBytes;
constexpr std::size_t kPadding = kTotalMemory + 2;
constexpr std::size_t kSize = 176;
}  // namespace identify

constexpr std::size_t kIdentifyReplySize = identify::kSize;
constexpr int kIdentifyReplyLength = static_cast<int>(identify::kSize - frame::kLengthCovers);
