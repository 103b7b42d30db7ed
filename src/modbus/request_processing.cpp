#include "modbus/request_processing.h"

#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include "diagnostics/diagnostics.h"
#include "modbus/device_identification.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

namespace {

// Request fields after the header.
constexpr std::size_t kStartOffset = frame::kFunctionHeaderSize;
constexpr std::size_t kQuantityOffset = 10;
constexpr std::size_t kDataOffset = 13;  // write-multiple data, after the byte count

// The register functions refuse every request they cannot serve with this one code.
constexpr ExceptionCode kRefused = ExceptionCode::kIllegalFunction;
constexpr int kMaxReadBitBytes = kMaxReadBits / 8;
// Write-multiple data must lie inside the request buffer: 499 bytes after offset 13.
constexpr int kMaxWriteCoils = static_cast<int>(kRequestBufferSize - kDataOffset) * 8;
constexpr int kMaxWriteRegisters = static_cast<int>(kRequestBufferSize - kDataOffset) / 2;
constexpr int kLastAddress = 65535;

struct Request {
    const std::uint8_t* bytes;
    int start;     // S
    int quantity;  // Q, or the value V of codes 5 and 6
    const ServedImage& served;
};

// A handler appends to the header out holds what follows it and returns true, or
// returns false to refuse.
using Handler = bool (*)(const Request&, ReplyWriter&);

bool RangeFits(const Request& r) { return r.start + r.quantity - 1 <= kLastAddress; }

bool ReadBits(const Request& r, const std::uint8_t* area, ReplyWriter& out) {
    int byteCount = (r.quantity - 1) / 8 + 1;  // truncates toward zero: Q = 0 gives 1
    if (byteCount > kMaxReadBitBytes || !RangeFits(r)) return false;
    int shift = r.start % 8;
    int first = r.start / 8;
    out.Byte(static_cast<std::uint8_t>(byteCount));
    for (int k = 0; k < byteCount; ++k) {
        unsigned value = area[first + k];
        // Bits past the quantity are not masked: they carry the following addresses.
        if (shift != 0) value = (value >> shift) | (area[first + k + 1] << (8 - shift));
        out.Byte(static_cast<std::uint8_t>(value));
    }
    return true;
}

bool ReadRegisters(const Request& r, const std::uint16_t* area, ReplyWriter& out) {
    // A refused read still refreshes the status registers.
    r.served.refresh.RefreshStatus(r.served.image.areas);
    if (r.quantity == 0 || r.quantity > kMaxReadRegisters || !RangeFits(r)) return false;
    out.Byte(static_cast<std::uint8_t>(2 * r.quantity));
    for (int i = 0; i < r.quantity; ++i) {
        out.Word(area[r.start + i]);
    }
    return true;
}

bool Echo(const Request& r, ReplyWriter& out) {
    out.Bytes(r.bytes + kStartOffset, kEchoReplySize - kStartOffset);
    return true;
}

bool ReadCoils(const Request& r, ReplyWriter& out) { return ReadBits(r, r.served.image.areas.coils, out); }

bool ReadDiscreteInputs(const Request& r, ReplyWriter& out) {
    return ReadBits(r, r.served.image.areas.discreteInputs, out);
}

bool ReadHoldingRegisters(const Request& r, ReplyWriter& out) {
    return ReadRegisters(r, r.served.image.areas.holdingRegisters, out);
}

bool ReadInputRegisters(const Request& r, ReplyWriter& out) {
    return ReadRegisters(r, r.served.image.areas.inputRegisters, out);
}

bool WriteSingleCoil(const Request& r, ReplyWriter& out) {
    // Only the high byte of the value counts: 0xFF00 and 0x1200 set, 0x00FF clears.
    SetBit(r.served.image.areas.coils, static_cast<std::uint32_t>(r.start), r.bytes[kQuantityOffset] != 0);
    return Echo(r, out);
}

// A holding register a master writes. The heartbeat's register shows a count worked out
// when it is read, so a value written there is where the count goes on from.
void StoreHolding(const Request& r, std::uint32_t reg, std::uint16_t value) {
    SetHolding(r.served.image.areas, reg, value);
    if (reg == reg::kHeartbeat) r.served.refresh.HeartbeatWritten(value);
}

bool WriteSingleRegister(const Request& r, ReplyWriter& out) {
    StoreHolding(r, static_cast<std::uint32_t>(r.start), static_cast<std::uint16_t>(r.quantity));
    return Echo(r, out);
}

bool WriteMultipleCoils(const Request& r, ReplyWriter& out) {
    if (!RangeFits(r) || r.quantity > kMaxWriteCoils) return false;
    const std::uint8_t* data = r.bytes + kDataOffset;
    for (int i = 0; i < r.quantity; ++i) {
        SetBit(r.served.image.areas.coils, static_cast<std::uint32_t>(r.start + i), (data[i / 8] >> (i % 8)) & 1);
    }
    return Echo(r, out);
}

bool WriteMultipleRegisters(const Request& r, ReplyWriter& out) {
    if (!RangeFits(r) || r.quantity > kMaxWriteRegisters) return false;
    const std::uint8_t* data = r.bytes + kDataOffset;
    for (int i = 0; i < r.quantity; ++i) {
        StoreHolding(r, static_cast<std::uint32_t>(r.start + i), GetBigEndian16(data + 2 * i));
    }
    return Echo(r, out);
}

// One place per function code up to the highest one handled.
using HandlerTable = std::array<Handler, kWriteRegistersFunction + 1>;

constexpr HandlerTable MakeHandlers() {
    HandlerTable table{};
    table[kReadCoilsFunction] = ReadCoils;
    table[kReadDiscreteInputsFunction] = ReadDiscreteInputs;
    table[kReadHoldingFunction] = ReadHoldingRegisters;
    table[kReadInputFunction] = ReadInputRegisters;
    table[kWriteCoilFunction] = WriteSingleCoil;
    table[kWriteRegisterFunction] = WriteSingleRegister;
    table[kWriteCoilsFunction] = WriteMultipleCoils;
    table[kWriteRegistersFunction] = WriteMultipleRegisters;
    return table;
}
constexpr HandlerTable kHandlers = MakeHandlers();

bool IsWrite(std::uint8_t function) {
    return function == kWriteCoilFunction || function == kWriteRegisterFunction ||
           function == kWriteCoilsFunction || function == kWriteRegistersFunction;
}

// Appends a text field of the image, high byte of each register first.
void PutTextField(ReplyWriter& out, const RegisterImageAreas& image, std::uint32_t first) {
    for (std::uint32_t i = 0; i < reg::kTextFieldRegisters; ++i) out.Word(GetHolding(image, first + i));
}

// Serves request (not an identify request) under the image's lock; returns the
// exception to send instead of what out holds, if any.
std::optional<ExceptionCode> Serve(const std::uint8_t* request, const ServedImage& served,
                                   const RequestOptions& options, ReplyWriter& out) {
    const std::uint8_t function = request[frame::kFunction];
    out.Header(request);
    if (function == kEncapsulatedFunction && options.deviceIdentification) {
        // The texts go out as a register read would show them.
        served.refresh.RefreshStatus(served.image.areas);
        return BuildDeviceIdentificationReply(request, out, PublishedDeviceObjects(served.image.areas));
    }
    Handler handler = function < kHandlers.size() ? kHandlers[function] : nullptr;
    if (options.readOnly && IsWrite(function)) handler = nullptr;
    if (handler == nullptr) return kRefused;
    Request r{request, GetBigEndian16(request + kStartOffset), GetBigEndian16(request + kQuantityOffset),
              served};
    if (!handler(r, out)) return kRefused;
    out.Finish();
    return std::nullopt;
}

}  // namespace

PublishedSettings PublishedRefresh::ReadSettings() { return CurrentPublishedSettings(sources_.identity); }

void PublishedRefresh::RefreshStatus(RegisterImageAreas& image) { UpdateSystemStatus(image, sources_.status); }

void PublishedRefresh::Refill(RegisterImageAreas& image, const PublishedSettings& settings) {
    InitSystemInfo(image, sources_.identity, settings);
    sources_.status.live->heartbeat.Set(0);  // the cleared image counts on from 0
    UpdateSystemStatus(image, sources_.status);
}

void PublishedRefresh::FillScratch(RegisterImageAreas& scratch, const PublishedSettings& settings) {
    InitSystemInfo(scratch, sources_.identity, settings);
    UpdateSystemStatus(scratch, sources_.status);
}

void PublishedRefresh::HeartbeatWritten(std::uint16_t value) { sources_.status.live->heartbeat.Set(value); }

void BuildIdentifyReply(const std::uint8_t* request, ReplyWriter& out, RegisterImageAreas& image,
                        ImageRefresh& refresh, const PublishedSettings& settings) {
    refresh.Refill(image, settings);
    WriteIdentifyReply(request, out, image);
}

void WriteIdentifyReply(const std::uint8_t* request, ReplyWriter& out, const RegisterImageAreas& image) {
    out.Header(request);

    char address[identify::kTextBytes + 1] = {};
    for (std::uint32_t i = 0; i < reg::kTextFieldRegisters; ++i) {
        PutBigEndian16(reinterpret_cast<std::uint8_t*>(address) + 2 * i, GetHolding(image, reg::kLocalAddress + i));
    }
    DebugMessage("\r\n IP = %s", address);

    // In reply order: local address, host, domain, edition, CPU brand.
    for (std::uint32_t first : {reg::kLocalAddress, reg::kHostName, reg::kDomainName, reg::kOsEdition,
                                reg::kCpuBrand}) {
        PutTextField(out, image, first);
    }
    // The memory size is the one value that goes onto the wire low byte first.
    std::uint16_t memory = GetHolding(image, reg::kTotalMemoryMb);
    out.Byte(static_cast<std::uint8_t>(memory & 0xFF));
    out.Byte(static_cast<std::uint8_t>(memory >> 8));
    out.Zeros(identify::kSize - identify::kPadding);
    out.Finish();
}

ModbusReply ProcessRequest(const std::uint8_t* request, const ServedImage& served,
                           const RequestOptions& options) {
    ModbusReply reply{};
    const bool identifying = request[frame::kFunction] == kIdentifyFunction;
    // The settings file is looked at before the image is locked, so a slow file holds up
    // no other request.
    PublishedSettings settings;
    if (identifying) settings = served.refresh.ReadSettings();

    std::lock_guard<RankedMutex> hold(served.image.lock);
    ReplyWriter out(reply.bytes, sizeof(reply.bytes));
    if (identifying) {
        BuildIdentifyReply(request, out, served.image.areas, served.refresh, settings);
        reply.size = out.Length();
        return reply;
    }
    std::optional<ExceptionCode> refusal = Serve(request, served, options, out);
    if (refusal) {
        reply.size = BuildExceptionReply(request, reply.bytes, *refusal);
        reply.isException = true;
        return reply;
    }
    reply.size = out.Length();
    return reply;
}
