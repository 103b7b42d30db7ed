#include "measure/host_description.h"

#include <cstring>

#include "platform/memory_status.h"
#include "platform/network_names.h"
#include "platform/os_edition.h"

namespace {

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the longest prefix of at most limit bytes that ends on a character boundary.
std::size_t CutLength(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // text[limit] is the first byte dropped; when it continues a character, drop that
    // whole character by backing up to its lead byte.
    std::size_t cut = limit;
    while (cut > 0 && IsUtf8Continuation(text[cut])) --cut;
    return cut;
}

}  // namespace

void CopyCutText(const std::string& text, char* dest, std::size_t size) {
    if (size == 0) return;
    std::size_t length = CutLength(text, size - 1);
    std::memcpy(dest, text.data(), length);
    dest[length] = '\0';
}

bool GetOsEditionText(char (&text)[kHostTextSize]) {
    std::string edition;
    if (!ReadOsEditionText(edition)) return false;
    CopyCutText(edition, text, sizeof(text));
    return true;
}

bool GetMemoryMb(std::uint32_t* totalMb, std::uint32_t* availableMb) {
    MemoryStatus status;
    if (!ReadMemoryStatus(status)) return false;
    *totalMb = static_cast<std::uint32_t>(status.totalPhysical >> 20);
    *availableMb = static_cast<std::uint32_t>(status.availablePhysical >> 20);
    return true;
}

bool GetHostAndDomain(char (&host)[kHostTextSize], char (&domain)[kHostTextSize]) {
    std::string hostName;
    std::string domainName;
    if (!ReadNetworkNames(hostName, domainName)) return false;
    CopyCutText(hostName, host, sizeof(host));
    CopyCutText(domainName, domain, sizeof(domain));
    return true;
}
