#include "modbus/device_identification.h"

#include <cstring>

#include "modbus/frame_header.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"

#ifndef TESKMOD_VERSION
#error "TESKMOD_VERSION (the project version) comes from the build"
#endif

namespace {

// Request fields after the function code.
constexpr std::size_t kMeiType = frame::kHeaderSize;
constexpr std::size_t kReadCode = kMeiType + 1;
constexpr std::size_t kObjectId = kMeiType + 2;

// Reply fields: MEI type, read code, conformity, more follows, next object, count, then
// the objects as id, length, value.
constexpr std::size_t kObjectsStart = frame::kHeaderSize + 6;
// The protocol data unit (function code on) is at most 253 bytes.
constexpr std::size_t kLongestReply = frame::kUnit + 1 + 253;

enum ReadCode : std::uint8_t { kBasic = 1, kRegular = 2, kExtended = 3, kSingle = 4 };

// The last object id a stream of that code reaches.
std::uint8_t LastIdOf(std::uint8_t code) {
    return code == kBasic ? 0x02 : code == kRegular ? 0x06 : 0xFF;
}

// The text of a 16-register field: up to its first zero byte.
std::string FieldText(std::uint32_t first) {
    std::string text;
    for (std::uint32_t i = 0; i < reg::kTextFieldRegisters; ++i) {
        std::uint16_t value = GetHolding(first + i);
        for (char c : {static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)}) {
            if (c == '\0') return text;
            text += c;
        }
    }
    return text;
}

const DeviceObject* Find(const std::vector<DeviceObject>& objects, std::uint8_t id) {
    for (const DeviceObject& o : objects) {
        if (o.id == id) return &o;
    }
    return nullptr;
}

}  // namespace

std::vector<DeviceObject> PublishedDeviceObjects() {
    return {
        {0x00, "Orvanta"},
        {0x01, "TESKMod"},
        {0x02, TESKMOD_VERSION},
        {0x03, ""},
        {0x04, "TESK Server"},
        {0x05, FieldText(reg::kOsEdition)},
        {0x80, FieldText(reg::kHostName)},
        {0x81, FieldText(reg::kDomainName)},
        {0x82, FieldText(reg::kCpuBrand)},
        {0x83, FieldText(reg::kDescription)},
        {0x84, FieldText(reg::kLocation)},
        {0x85, FieldText(reg::kLocalAddress)},
    };
}

std::size_t BuildDeviceIdentificationReply(const std::uint8_t* request, std::uint8_t* reply,
                                           const std::vector<DeviceObject>& objects,
                                           std::uint8_t* exceptionCode) {
    const std::uint8_t code = request[kReadCode];
    const std::uint8_t first = request[kObjectId];
    if (request[kMeiType] != kReadDeviceIdType) {
        *exceptionCode = 1;
        return 0;
    }
    if (code < kBasic || code > kSingle) {
        *exceptionCode = 3;
        return 0;
    }
    std::vector<const DeviceObject*> wanted;
    if (code == kSingle) {
        const DeviceObject* object = Find(objects, first);
        if (object == nullptr) {
            *exceptionCode = 2;
            return 0;
        }
        wanted.push_back(object);
    } else {
        // A stream from an object the code does not reach starts again at object 0.
        std::uint8_t from = first <= LastIdOf(code) && Find(objects, first) != nullptr ? first : 0;
        for (const DeviceObject& o : objects) {
            if (o.id >= from && o.id <= LastIdOf(code)) wanted.push_back(&o);
        }
    }

    CopyHeader(request, reply);
    reply[kMeiType] = kReadDeviceIdType;
    reply[kReadCode] = code;
    reply[kReadCode + 1] = kConformityLevel;
    std::size_t at = kObjectsStart;
    std::uint8_t count = 0;
    std::uint8_t more = 0x00;
    std::uint8_t next = 0x00;
    for (const DeviceObject* o : wanted) {
        std::size_t length = o->value.size() < 0xFF ? o->value.size() : 0xFF;
        if (at + 2 + length > kLongestReply) {
            more = 0xFF;
            next = o->id;
            break;
        }
        reply[at] = o->id;
        reply[at + 1] = static_cast<std::uint8_t>(length);
        std::memcpy(reply + at + 2, o->value.data(), length);
        at += 2 + length;
        ++count;
    }
    reply[kReadCode + 2] = more;
    reply[kReadCode + 3] = next;
    reply[kReadCode + 4] = count;
    SetLengthField(reply, at);
    return at;
}
