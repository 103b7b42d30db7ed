// Any bytes a master may send, as one received request: the reply must stay inside its
// buffer and carry a length field that matches its size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sysinfo/register_image.h"
#include "modbus/request_processing.h"
#include "platform/process_info.h"

namespace {
// This host's sources, read as a server without its sampler would read them.
SamplerFigures Figures;
char LocalAddress[kLocalAddressSize] = {};
LiveStatus Live;
FillMemory Fill;
DataImage Image;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PublishedSources sources =
        SystemSources(ExecutableFolder() + "TESKMod.ini", Figures, LocalAddress, Live, Fill);
    static PublishedRefresh refresh(sources);
    // The session receives at most one buffer and zero-fills the rest.
    std::uint8_t request[kRequestBufferSize] = {};
    std::memcpy(request, data, size < sizeof request ? size : sizeof request);
    ModbusReply reply = ProcessRequest(request, ServedImage{Image, refresh});
    if (reply.size > kReplyBufferSize || reply.size < kExceptionReplySize) std::abort();
    if (GetBigEndian16(reply.bytes + 4) + 6u != reply.size) std::abort();
    return 0;
}
