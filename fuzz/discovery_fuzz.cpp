// Any run of datagrams to the discovery port: each is gathered into the request being
// built; a complete request is answered. Gathering never writes past its record and the
// reply stays inside its buffer, is the identify reply or the 12-byte echo, and carries a
// length field that matches its size. Request and reply sit in buffers of their exact
// size so that the address sanitizer sees every byte past their ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "server/discovery.h"
#include "sysinfo/register_image.h"
#include "measure/sampler.h"
#include "modbus/request_processing.h"
#include "sysinfo/system_info.h"

namespace {

void CheckReply(const std::uint8_t* request, const std::uint8_t* reply, std::size_t size) {
    bool identify = request[7] == kIdentifyFunction;
    if (size != (identify ? kIdentifyReplySize : kEchoReplySize)) std::abort();
    if (GetBigEndian16(reply + 4) + 6u != size) std::abort();
    if (std::memcmp(reply, request, 4) != 0 || reply[6] != request[6]) std::abort();
    if (!identify && reply[7] != static_cast<std::uint8_t>(request[7] - 128)) std::abort();
}

// An image refilled from the published values of this host, with a sampler that never
// ran.
ServedImage Served() {
    static SamplerFigures figures;
    static char address[kLocalAddressSize] = "127.0.0.1";
    static LiveStatus live;
    static FillMemory fill;
    static const PublishedSources sources = SystemSources("TESKMod.ini", figures, address, live, fill);
    static PublishedRefresh refresh(sources);
    static DataImage image;
    return ServedImage{image, refresh};
}

void Answer(const DiscoveryRecord& record) {
    auto request = std::make_unique<std::uint8_t[]>(kRequestBufferSize);
    std::memcpy(request.get(), record.data, kRequestBufferSize);
    auto reply = std::make_unique<std::uint8_t[]>(kReplyBufferSize);
    static DataImage scratch;  // the image identify replies are filled into
    std::size_t size = BuildDiscoveryReply(request.get(), reply.get(), Served(), scratch.areas);
    CheckReply(request.get(), reply.get(), size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each datagram is a length byte pair and that many bytes (fewer at the end).
    auto record = std::make_unique<DiscoveryRecord>();
    std::size_t at = 0;
    while (at + 2 <= size) {
        std::size_t wanted = 1 + (static_cast<std::size_t>(data[at] << 8 | data[at + 1]) % 600);
        at += 2;
        std::size_t length = wanted < size - at ? wanted : size - at;
        if (length == 0) break;
        // A datagram longer than the receive buffer is a failed receive: the request is dropped.
        if (length > kRequestBufferSize) {
            record = std::make_unique<DiscoveryRecord>();
            at += length;
            continue;
        }
        std::vector<std::uint8_t> datagram(data + at, data + at + length);
        at += length;
        int before = record->receivedLength;
        GatherResult result = AddDatagram(*record, datagram.data(), static_cast<int>(length));
        if (record->receivedLength > static_cast<int>(kRequestBufferSize)) std::abort();
        if (result == GatherResult::kTooLong) {
            if (record->receivedLength != before) std::abort();
            record = std::make_unique<DiscoveryRecord>();
        } else if (result == GatherResult::kComplete) {
            Answer(*record);
            record = std::make_unique<DiscoveryRecord>();
        }
    }
    return 0;
}
