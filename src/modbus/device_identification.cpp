#include "modbus/device_identification.h"

#include "modbus/frame_header.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/text_field.h"

#ifndef TESKMOD_VERSION
#error "TESKMOD_VERSION (the project version) comes from the build"
#endif

namespace {

// Request fields after the function code.
constexpr std::size_t kMeiType = frame::kFunctionHeaderSize;
constexpr std::size_t kReadCode = kMeiType + 1;
constexpr std::size_t kObjectId = kMeiType + 2;

// Reply fields: MEI type, read code, conformity, more follows, next object, count, then
// the objects as id, length, value.
constexpr std::size_t kMoreFollows = frame::kFunctionHeaderSize + 3;
constexpr std::size_t kNextObject = frame::kFunctionHeaderSize + 4;
constexpr std::size_t kObjectCount = frame::kFunctionHeaderSize + 5;
// A reply is at most the longest frame there is.
constexpr std::size_t kLongestReply = frame::kLengthCovers + frame::kLongestLength;

enum ReadCode : std::uint8_t { kBasic = 1, kRegular = 2, kExtended = 3, kSingle = 4 };

// The last object id a stream of that code reaches.
std::uint8_t LastIdOf(std::uint8_t code) {
    return code == kBasic ? 0x02 : code == kRegular ? 0x06 : 0xFF;
}

// The text of a 16-register field.
std::string FieldText(const RegisterImageAreas& image, std::uint32_t first) {
    return ReadTextField(image, first, reg::kTextFieldRegisters);
}

const DeviceObject* Find(const std::vector<DeviceObject>& objects, std::uint8_t id) {
    for (const DeviceObject& o : objects) {
        if (o.id == id) return &o;
    }
    return nullptr;
}

}  // namespace

std::vector<DeviceObject> PublishedDeviceObjects(const RegisterImageAreas& image) {
    return {
        {0x00, "Orvanta"},
        {0x01, "TESKMod"},
        {0x02, TESKMOD_VERSION},
        {0x03, ""},
        {0x04, "TESK Server"},
        {0x05, FieldText(image, reg::kOsEdition)},
        {0x80, FieldText(image, reg::kHostName)},
        {0x81, FieldText(image, reg::kDomainName)},
        {0x82, FieldText(image, reg::kCpuBrand)},
        {0x83, FieldText(image, reg::kDescription)},
        {0x84, FieldText(image, reg::kLocation)},
        {0x85, FieldText(image, reg::kLocalAddress)},
    };
}

std::optional<ExceptionCode> BuildDeviceIdentificationReply(const std::uint8_t* request,
                                                            ReplyWriter& out,
                                                            const std::vector<DeviceObject>& objects) {
    const std::uint8_t code = request[kReadCode];
    const std::uint8_t first = request[kObjectId];
    if (request[kMeiType] != kReadDeviceIdType) return ExceptionCode::kIllegalFunction;
    if (code < kBasic || code > kSingle) return ExceptionCode::kIllegalDataValue;
    std::vector<const DeviceObject*> wanted;
    if (code == kSingle) {
        const DeviceObject* object = Find(objects, first);
        if (object == nullptr) return ExceptionCode::kIllegalDataAddress;
        wanted.push_back(object);
    } else {
        // A stream from an object the code does not reach starts again at object 0.
        std::uint8_t from = first <= LastIdOf(code) && Find(objects, first) != nullptr ? first : 0;
        for (const DeviceObject& o : objects) {
            if (o.id >= from && o.id <= LastIdOf(code)) wanted.push_back(&o);
        }
    }

    out.Header(request);
    out.Byte(kReadDeviceIdType);
    out.Byte(code);
    out.Byte(kConformityLevel);
    out.Byte(0x00);  // more follows
    out.Byte(0x00);  // next object
    out.Byte(0);     // object count
    std::uint8_t count = 0;
    for (const DeviceObject* o : wanted) {
        std::size_t length = o->value.size() < 0xFF ? o->value.size() : 0xFF;
        if (out.Length() + 2 + length > kLongestReply) {
            out.Patch(kMoreFollows, 0xFF);
            out.Patch(kNextObject, o->id);
            break;
        }
        out.Byte(o->id);
        out.Byte(static_cast<std::uint8_t>(length));
        out.Bytes(o->value.data(), length);
        ++count;
    }
    out.Patch(kObjectCount, count);
    out.Finish();
    return std::nullopt;
}
