#include "modbus/frame_header.h"

#include <cstring>

void CopyHeader(const std::uint8_t* request, std::uint8_t* reply) {
    std::memcpy(reply + frame::kTransaction, request + frame::kTransaction, 4);
    reply[frame::kUnit] = request[frame::kUnit];
    reply[frame::kFunction] = request[frame::kFunction];
}

std::size_t BuildExceptionReply(const std::uint8_t* request, std::uint8_t* reply,
                                ExceptionCode exceptionCode) {
    CopyHeader(request, reply);
    reply[frame::kFunction] = FlippedFunction(request[frame::kFunction]);
    reply[frame::kFunctionHeaderSize] = static_cast<std::uint8_t>(exceptionCode);
    SetLengthField(reply, kExceptionReplySize);
    return kExceptionReplySize;
}
