#pragma once

// Read Device Identification (function 43, MEI type 14): the standard way generic
// Modbus tools ask a device who it is. Objects 0-2 are the basic ones, 3-6 the regular
// ones and 0x80 on the extended, private ones. A reply carries as many objects as fit;
// the rest are asked for again from the "next object" the reply names.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/frame_header.h"
#include "modbus/reply_writer.h"
#include "sysinfo/register_image.h"

constexpr std::uint8_t kReadDeviceIdType = 14;
constexpr std::uint8_t kConformityLevel = 0x83;  // basic, regular and extended; stream and single

struct DeviceObject {
    std::uint8_t id;
    std::string value;
};

// The texts the device publishes as its objects, in id order: vendor, product code,
// revision; vendor URL, product name, model (the OS edition); then from 0x80 host name,
// domain, CPU brand, description, location and local address, as image holds them. The
// caller holds the image's lock.
std::vector<DeviceObject> PublishedDeviceObjects(const RegisterImageAreas& image);

// Writes the reply to a function 43 request (kRequestBufferSize bytes) from objects into
// out and returns no exception, or the exception to send instead with nothing written:
// illegal function for another MEI type, illegal data value for a read code outside 1-4,
// illegal data address for an object that a single read (code 4) asks for and the device
// does not have.
std::optional<ExceptionCode> BuildDeviceIdentificationReply(const std::uint8_t* request,
                                                            ReplyWriter& out,
                                                            const std::vector<DeviceObject>& objects);
