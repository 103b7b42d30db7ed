#pragma once

#include <cstddef>
#include <cstdint>

#include "modbus/frame_header.h"
#include "modbus/request_options.h"
#include "sysinfo/system_info.h"

constexpr std::size_t kRequestBufferSize = 512;  // a request, zero past what was received
constexpr std::size_t kReplyBufferSize = 265;
constexpr std::size_t kIdentifyReplySize = 176;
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
// zero, and every refusal is the 9-byte exception reply with exception code 1 (device
// identification has codes 2 and 3 of its own). Reads of registers refresh the status
// from sources.status first; identify requests refill the image from sources. options
// turn on device identification (function 43) and refuse writes (5, 6, 15, 16).
void ProcessRequest(const std::uint8_t* request, ModbusReply& reply,
                    const PublishedSources& sources, const RequestOptions& options = RequestOptions{});

// Refills the image (identification fill from sources.identity with the description and
// location of settings, then status refresh from sources.status) and writes the 176-byte
// identify reply, all but its length field. Returns 170, the value for that field. The
// caller read settings (CurrentPublishedSettings) before it took DataLock, and holds it.
int BuildIdentifyReply(const std::uint8_t* request, std::uint8_t* reply,
                       const PublishedSources& sources, const PublishedSettings& settings);

