// Compile-time checks of what the server sends and receives as bytes.

#include "modbus/frame_header.h"
#include "modbus/request_processing.h"
#include "server/data_center.h"
#include "server/discovery.h"

namespace {

// The data-center announcement: 70 bytes, its length field 64.
static_assert(kAnnouncementSize == 70);
static_assert(kAnnouncementSize - frame::kLengthCovers == 64);

// A discovery request is gathered into one request buffer, and both of its replies
// (the identify reply and the echo) leave from the reply buffer.
static_assert(sizeof(DiscoveryRecord::data) == kRequestBufferSize);
static_assert(kIdentifyReplySize <= kReplyBufferSize && kEchoReplySize <= kReplyBufferSize);

}  // namespace
