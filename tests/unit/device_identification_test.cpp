// Read Device Identification (function 43, MEI type 14) on a chosen set of objects.
#include "modbus/device_identification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modbus/request_processing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Ask(std::uint8_t code, std::uint8_t object, std::uint8_t mei = kReadDeviceIdType) {
    Bytes request(kRequestBufferSize, 0);
    const std::uint8_t head[] = {0x12, 0x34, 0, 0, 0, 5, 9, kEncapsulatedFunction, mei, code, object};
    std::copy(std::begin(head), std::end(head), request.begin());
    return request;
}

// The reply's objects as (id, text), and its more-follows and next-object fields.
struct Answer {
    std::size_t size = 0;
    std::uint8_t exception = 0;
    std::uint8_t more = 0, next = 0;
    std::vector<std::pair<int, std::string>> objects;
};

Answer Read(const Bytes& request, const std::vector<DeviceObject>& objects) {
    Answer a;
    std::uint8_t reply[kReplyBufferSize] = {};
    ReplyWriter out(reply, sizeof(reply));
    std::optional<ExceptionCode> refusal = BuildDeviceIdentificationReply(request.data(), out, objects);
    if (refusal) {
        a.exception = static_cast<std::uint8_t>(*refusal);
        EXPECT_EQ(out.Length(), 0u) << "nothing written for a refused request";
        return a;
    }
    a.size = out.Length();
    EXPECT_EQ(Bytes(reply, reply + 4), Bytes({0x12, 0x34, 0, 0}));
    EXPECT_EQ(GetBigEndian16(reply + 4), a.size - 6);
    EXPECT_EQ(reply[6], 9);
    EXPECT_EQ(reply[7], kEncapsulatedFunction);
    EXPECT_EQ(reply[8], kReadDeviceIdType);
    EXPECT_EQ(reply[9], request[9]);
    EXPECT_EQ(reply[10], kConformityLevel);
    a.more = reply[11];
    a.next = reply[12];
    std::size_t at = 14;
    for (int k = 0; k < reply[13]; ++k) {
        a.objects.emplace_back(reply[at], std::string(reinterpret_cast<char*>(reply + at + 2), reply[at + 1]));
        at += 2 + reply[at + 1];
    }
    EXPECT_EQ(at, a.size) << "the objects fill the reply exactly";
    EXPECT_LE(a.size - 6, 254u) << "unit and a protocol data unit of at most 253 bytes";
    return a;
}

const std::vector<DeviceObject> kObjects = {
    {0x00, "Orvanta"}, {0x01, "TESKMod"}, {0x02, "1.0.0"}, {0x03, ""}, {0x04, "TESK Server"},
    {0x05, "Debian GNU/Linux 12 (bookworm)"}, {0x80, "host-7"}, {0x81, "plant.example"},
    {0x82, "Some CPU"}, {0x83, "Line 3 press"}, {0x84, "Hall B"}, {0x85, "10.0.0.5"},
};

std::vector<int> Ids(const Answer& a) {
    std::vector<int> ids;
    for (const auto& o : a.objects) ids.push_back(o.first);
    return ids;
}

TEST(DeviceIdentification, EachReadCodeStreamsItsObjects) {
    struct Case {
        const char* what;
        std::uint8_t code, object;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"basic", 1, 0, {0, 1, 2}},
        {"basic from the revision", 1, 2, {2}},
        {"basic from an object it does not reach starts at 0", 1, 0x04, {0, 1, 2}},
        {"regular", 2, 0, {0, 1, 2, 3, 4, 5}},
        {"regular from the product name", 2, 4, {4, 5}},
        {"extended", 3, 0, {0, 1, 2, 3, 4, 5, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85}},
        {"extended from the private ones", 3, 0x82, {0x82, 0x83, 0x84, 0x85}},
        {"extended from an unknown private one starts at 0", 3, 0x90,
         {0, 1, 2, 3, 4, 5, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85}},
        {"one object", 4, 0x84, {0x84}},
        {"one object: the empty vendor URL", 4, 0x03, {0x03}},
    };
    for (const Case& c : cases) {
        Answer a = Read(Ask(c.code, c.object), kObjects);
        ASSERT_NE(a.size, 0u) << c.what;
        EXPECT_EQ(Ids(a), c.ids) << c.what;
        EXPECT_EQ(a.more, 0) << c.what;
        EXPECT_EQ(a.next, 0) << c.what;
    }
    Answer vendor = Read(Ask(4, 0), kObjects);
    ASSERT_EQ(vendor.objects.size(), 1u);
    EXPECT_EQ(vendor.objects[0].second, "Orvanta");
}

TEST(DeviceIdentification, ObjectsThatDoNotFitFollowFromTheNextObject) {
    std::vector<DeviceObject> full = kObjects;
    for (DeviceObject& o : full) {
        if (o.id >= 0x05) o.value = std::string(32, static_cast<char>('a' + (o.id & 0x0F)));
    }
    Answer first = Read(Ask(3, 0), full);
    ASSERT_NE(first.size, 0u);
    EXPECT_EQ(first.more, 0xFF);
    ASSERT_FALSE(first.objects.empty());
    std::vector<int> seen = Ids(first);
    Answer rest = Read(Ask(3, first.next), full);
    EXPECT_EQ(rest.more, 0);
    ASSERT_FALSE(rest.objects.empty());
    EXPECT_EQ(rest.objects.front().first, first.next);
    for (int id : Ids(rest)) seen.push_back(id);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85}));
}

TEST(DeviceIdentification, BadCodesAndObjectsGetTheirExceptionCodes) {
    struct Case {
        const char* what;
        Bytes request;
        std::uint8_t exception;
    };
    const Case cases[] = {
        {"another MEI type", Ask(1, 0, 13), 1},
        {"read code 0", Ask(0, 0), 3},
        {"read code 5", Ask(5, 0), 3},
        {"one object the device does not have", Ask(4, 0x06), 2},
        {"one private object it does not have", Ask(4, 0x86), 2},
    };
    for (const Case& c : cases) {
        Answer a = Read(c.request, kObjects);
        EXPECT_EQ(a.size, 0u) << c.what;
        EXPECT_EQ(a.exception, c.exception) << c.what;
    }
}

}  // namespace
