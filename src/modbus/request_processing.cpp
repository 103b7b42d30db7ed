#include "modbus/request_processing.h"

#include <array>
#include <cstring>
#include <mutex>

#include "diagnostics/diagnostics.h"
#include "modbus/device_identification.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

namespace {

// Request fields after the header.
constexpr std::size_t kStartOffset = frame::kHeaderSize;
constexpr std::size_t kQuantityOffset = 10;
constexpr std::size_t kDataOffset = 13;      // write-multiple data, after the byte count
constexpr std::size_t kReadDataOffset = 9;   // read reply data, after the byte count

constexpr std::uint8_t kIllegalFunction = 1;  // the one exception code the server sends
constexpr int kMaxReadBitBytes = 250;         // 2000 bits
constexpr int kMaxReadRegisters = 125;
// Write-multiple data must lie inside the request buffer: 499 bytes after offset 13.
constexpr int kMaxWriteCoils = static_cast<int>(kRequestBufferSize - kDataOffset) * 8;
constexpr int kMaxWriteRegisters = static_cast<int>(kRequestBufferSize - kDataOffset) / 2;
constexpr int kLastAddress = 65535;

struct Request {
    const std::uint8_t* bytes;
    int start;     // S
    int quantity;  // Q, or the value V of codes 5 and 6
    const StatusSources& status;  // what a read refreshes the status registers from
};

// A handler fills reply.bytes from offset 8 on and returns the reply size, or 0 to refuse.
using Handler = std::size_t (*)(const Request&, std::uint8_t*);

bool RangeFits(const Request& r) { return r.start + r.quantity - 1 <= kLastAddress; }

std::size_t ReadBits(const Request& r, const std::uint8_t* area, std::uint8_t* reply) {
    int byteCount = (r.quantity - 1) / 8 + 1;  // truncates toward zero: Q = 0 gives 1
    if (byteCount > kMaxReadBitBytes || !RangeFits(r)) return 0;
    int shift = r.start % 8;
    int first = r.start / 8;
    reply[8] = static_cast<std::uint8_t>(byteCount);
    for (int k = 0; k < byteCount; ++k) {
        unsigned value = area[first + k];
        // Bits past the quantity are not masked: they carry the following addresses.
        if (shift != 0) value = (value >> shift) | (area[first + k + 1] << (8 - shift));
        reply[kReadDataOffset + k] = static_cast<std::uint8_t>(value);
    }
    return kReadDataOffset + static_cast<std::size_t>(byteCount);
}

std::size_t ReadRegisters(const Request& r, const std::uint16_t* area, std::uint8_t* reply) {
    // A refused read still refreshes the status registers.
    UpdateSystemStatus(r.status);
    if (r.quantity == 0 || r.quantity > kMaxReadRegisters || !RangeFits(r)) return 0;
    reply[8] = static_cast<std::uint8_t>(2 * r.quantity);
    for (int i = 0; i < r.quantity; ++i) {
        std::uint16_t value = __atomic_load_n(&area[r.start + i], __ATOMIC_RELAXED);
        PutBigEndian16(reply + kReadDataOffset + 2 * i, value);
    }
    return kReadDataOffset + 2 * static_cast<std::size_t>(r.quantity);
}

std::size_t Echo(const Request& r, std::uint8_t* reply) {
    std::memcpy(reply + kStartOffset, r.bytes + kStartOffset, kEchoReplySize - kStartOffset);
    return kEchoReplySize;
}

std::size_t ReadCoils(const Request& r, std::uint8_t* reply) {
    return ReadBits(r, RegisterImage.coils, reply);
}

std::size_t ReadDiscreteInputs(const Request& r, std::uint8_t* reply) {
    return ReadBits(r, RegisterImage.discreteInputs, reply);
}

std::size_t ReadHoldingRegisters(const Request& r, std::uint8_t* reply) {
    return ReadRegisters(r, RegisterImage.holdingRegisters, reply);
}

std::size_t ReadInputRegisters(const Request& r, std::uint8_t* reply) {
    return ReadRegisters(r, RegisterImage.inputRegisters, reply);
}

std::size_t WriteSingleCoil(const Request& r, std::uint8_t* reply) {
    // Only the high byte of the value counts: 0xFF00 and 0x1200 set, 0x00FF clears.
    SetBit(RegisterImage.coils, static_cast<std::uint32_t>(r.start),
           r.bytes[kQuantityOffset] != 0);
    return Echo(r, reply);
}

// A holding register a master writes. The heartbeat's register shows a count worked out
// when it is read, so a value written there is where the count goes on from.
void StoreHolding(const Request& r, std::uint32_t reg, std::uint16_t value) {
    SetHolding(reg, value);
    if (reg == reg::kHeartbeat) r.status.live->heartbeat.Set(value);
}

std::size_t WriteSingleRegister(const Request& r, std::uint8_t* reply) {
    StoreHolding(r, static_cast<std::uint32_t>(r.start), static_cast<std::uint16_t>(r.quantity));
    return Echo(r, reply);
}

std::size_t WriteMultipleCoils(const Request& r, std::uint8_t* reply) {
    if (!RangeFits(r) || r.quantity > kMaxWriteCoils) return 0;
    const std::uint8_t* data = r.bytes + kDataOffset;
    for (int i = 0; i < r.quantity; ++i) {
        SetBit(RegisterImage.coils, static_cast<std::uint32_t>(r.start + i),
               (data[i / 8] >> (i % 8)) & 1);
    }
    return Echo(r, reply);
}

std::size_t WriteMultipleRegisters(const Request& r, std::uint8_t* reply) {
    if (!RangeFits(r) || r.quantity > kMaxWriteRegisters) return 0;
    const std::uint8_t* data = r.bytes + kDataOffset;
    for (int i = 0; i < r.quantity; ++i) {
        StoreHolding(r, static_cast<std::uint32_t>(r.start + i), GetBigEndian16(data + 2 * i));
    }
    return Echo(r, reply);
}

constexpr std::array<Handler, 17> MakeHandlers() {
    std::array<Handler, 17> table{};
    table[1] = ReadCoils;
    table[2] = ReadDiscreteInputs;
    table[3] = ReadHoldingRegisters;
    table[4] = ReadInputRegisters;
    table[5] = WriteSingleCoil;
    table[6] = WriteSingleRegister;
    table[15] = WriteMultipleCoils;
    table[16] = WriteMultipleRegisters;
    return table;
}
constexpr std::array<Handler, 17> kHandlers = MakeHandlers();

bool IsWrite(std::uint8_t function) {
    return function == 5 || function == 6 || function == 15 || function == 16;
}

// Copies count holding registers, high byte first.
void PutHoldingRegisters(std::uint8_t* out, std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) PutBigEndian16(out + 2 * i, GetHolding(first + i));
}

}  // namespace

int BuildIdentifyReply(const std::uint8_t* request, std::uint8_t* reply,
                       const PublishedSources& sources, const PublishedSettings& settings) {
    InitSystemInfo(sources.identity, settings);
    sources.status.live->heartbeat.Set(0);  // the cleared image counts on from 0
    UpdateSystemStatus(sources.status);
    CopyHeader(request, reply);

    constexpr std::size_t kTextBytes = reg::kTextFieldRegisters * 2;
    std::uint8_t* field = reply + 8;
    PutHoldingRegisters(field, reg::kLocalAddress, reg::kTextFieldRegisters);
    char address[kTextBytes + 1] = {};
    std::memcpy(address, field, kTextBytes);
    DebugMessage("\r\n IP = %s", address);

    for (std::uint32_t first : {reg::kHostName, reg::kDomainName, reg::kOsEdition, reg::kCpuBrand}) {
        field += kTextBytes;
        PutHoldingRegisters(field, first, reg::kTextFieldRegisters);
    }
    // The memory size is the one value that goes onto the wire low byte first.
    std::uint16_t memory = GetHolding(reg::kTotalMemoryMb);
    reply[168] = static_cast<std::uint8_t>(memory & 0xFF);
    reply[169] = static_cast<std::uint8_t>(memory >> 8);
    // Bytes 170-175 complete the fixed 176-byte reply and stay zero.
    std::memset(reply + 170, 0, kIdentifyReplySize - 170);
    return kIdentifyReplyLength;
}

void ProcessRequest(const std::uint8_t* request, ModbusReply& reply,
                    const PublishedSources& sources, const RequestOptions& options) {
    std::uint8_t function = request[frame::kFunction];
    // The settings file is looked at before the image is locked, so a slow file holds up
    // no other request.
    PublishedSettings settings;
    if (function == kIdentifyFunction) settings = CurrentPublishedSettings(sources.identity);

    std::lock_guard<std::recursive_mutex> hold(DataLock);
    std::memset(reply.bytes, 0, sizeof(reply.bytes));
    reply.isException = false;

    if (function == kIdentifyFunction) {
        int length = BuildIdentifyReply(request, reply.bytes, sources, settings);
        reply.size = static_cast<std::size_t>(length) + frame::kLengthCovers;
        SetLengthField(reply.bytes, reply.size);
        return;
    }

    CopyHeader(request, reply.bytes);
    Request r{request, GetBigEndian16(request + kStartOffset),
              GetBigEndian16(request + kQuantityOffset), sources.status};

    Handler handler = function < kHandlers.size() ? kHandlers[function] : nullptr;
    if (options.readOnly && IsWrite(function)) handler = nullptr;
    std::uint8_t exceptionCode = kIllegalFunction;
    std::size_t size = 0;
    if (function == kEncapsulatedFunction && options.deviceIdentification) {
        // The texts go out as a register read would show them.
        UpdateSystemStatus(sources.status);
        size = BuildDeviceIdentificationReply(request, reply.bytes, PublishedDeviceObjects(), &exceptionCode);
    } else if (handler != nullptr) {
        size = handler(r, reply.bytes);
    }
    if (size == 0) {
        reply.size = BuildExceptionReply(request, reply.bytes, exceptionCode);
        reply.isException = true;
        return;
    }
    SetLengthField(reply.bytes, size);
    reply.size = size;
}
