// Compile-time checks of the frames the protocol layer builds by byte offsets.

#include "modbus/frame_header.h"
#include "modbus/request_processing.h"
#include "sysinfo/register_map.h"

namespace {

// Modbus TCP header: transaction, protocol, length, unit, then the function code.
static_assert(frame::kTransaction == 0 && frame::kProtocol == 2 && frame::kLength == 4);
static_assert(frame::kUnit == 6 && frame::kFunction == 7);
static_assert(frame::kMbapHeaderSize == frame::kUnit + 1 && frame::kMbapHeaderSize == 7);
static_assert(frame::kFunctionHeaderSize == frame::kFunction + 1 && frame::kFunctionHeaderSize == 8);
static_assert(frame::kLengthCovers == frame::kUnit);
static_assert(frame::kLongestLength + frame::kLengthCovers == 260);
static_assert(kExceptionReplySize == 9 && kEchoReplySize == 12);

// The identify reply: header, five text fields of 32 bytes (local address, host, domain,
// edition, CPU), the memory size in two bytes at 168, zeros to 176; its length field
// counts the 170 bytes after the first six.
static_assert(identify::kTextBytes == reg::kTextFieldRegisters * 2);
static_assert(identify::kLocalAddress == 8 && identify::kHostName == 40 && identify::kDomainName == 72);
static_assert(identify::kOsEdition == 104 && identify::kCpuBrand == 136);
static_assert(identify::kTotalMemory == 168 && identify::kPadding == 170);
static_assert(identify::kPadding <= identify::kSize && kIdentifyReplySize == 176);
static_assert(kIdentifyReplyLength + frame::kLengthCovers == kIdentifyReplySize);

// Every reply fits the reply buffer: the identify reply, and the largest reads (125
// registers, 2000 bits) after the header and the byte count.
static_assert(sizeof(ModbusReply::bytes) == kReplyBufferSize);
static_assert(kIdentifyReplySize <= kReplyBufferSize);
static_assert(kMaxReadRegisters == 125 && kMaxReadBits == 2000);
static_assert(frame::kFunctionHeaderSize + 1 + 2 * kMaxReadRegisters <= kReplyBufferSize);
static_assert(frame::kFunctionHeaderSize + 1 + kMaxReadBits / 8 <= kReplyBufferSize);
// A request buffer holds the largest request a master may send.
static_assert(kRequestBufferSize >= frame::kLongestLength + frame::kLengthCovers);

}  // namespace
