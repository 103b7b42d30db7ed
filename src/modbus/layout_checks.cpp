// Compile-time checks of the frames the protocol layer builds by byte offsets.

#include "modbus/frame_header.h"
#include "modbus/request_processing.h"
#include "sysinfo/register_map.h"

namespace {

// Modbus TCP header: transaction, protocol, length, unit, then the function code.
static_assert(frame::kTransaction == 0 && frame::kProtocol == 2 && frame::kLength == 4);
static_assert(frame::kUnit == 6 && frame::kFunction == 7 && frame::kHeaderSize == 8);
static_assert(frame::kLengthCovers == frame::kUnit);
static_assert(kExceptionReplySize == frame::kHeaderSize + 1);
static_assert(kEchoReplySize == frame::kHeaderSize + 4);  // start and quantity echoed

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
static_assert(frame::kHeaderSize + 1 + 2 * 125 <= kReplyBufferSize);
static_assert(frame::kHeaderSize + 1 + 2000 / 8 <= kReplyBufferSize);
// A request buffer holds the largest request a master may send (260 bytes).
static_assert(kRequestBufferSize >= 260);

}  // namespace
