#pragma once

// Read Device Identification (function 43, MEI type 14): the standard way generic
// Modbus tools ask a device who it is. Objects 0-2 are the basic ones, 3-6 the regular
// ones and 0x80 on the extended, private ones. A reply carries as many objects as fit;
// the rest are asked for again from the "next object" the reply names.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint8_t kEncapsulatedFunction = 43;
constexpr std::uint8_t kReadDeviceIdType = 14;
constexpr std::uint8_t kConformityLevel = 0x83;  // basic, regular and extended; stream and single

struct DeviceObject {
    std::uint8_t id;
    std::string value;
};

// The texts the device publishes as its objects, in id order: vendor, product code,
// revision; vendor URL, product name, model (the OS edition); then from 0x80 host name,
// domain, CPU brand, description, location and local address, as the register image
// holds them. The caller holds DataLock.
std::vector<DeviceObject> PublishedDeviceObjects();

// Builds the reply to a function 43 request (kRequestBufferSize bytes) into reply
// (kReplyBufferSize bytes) from objects and returns its size, or 0 with *exceptionCode
// set: 1 for another MEI type, 3 for a read code outside 1-4, 2 for an object that a
// single read (code 4) asks for and the device does not have.
std::size_t BuildDeviceIdentificationReply(const std::uint8_t* request, std::uint8_t* reply,
                                           const std::vector<DeviceObject>& objects,
                                           std::uint8_t* exceptionCode);
