#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "platform/network_names.h"

bool ReadNetworkNames(std::string& host, std::string& domain) {
    ULONG size = 0;
    if (GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return false;
    std::vector<unsigned char> block(size);
    auto* info = reinterpret_cast<FIXED_INFO*>(block.data());
    if (GetNetworkParams(info, &size) != ERROR_SUCCESS) return false;
    // The fields are fixed arrays; a name that fills its array has no terminator.
    host.assign(info->HostName, strnlen(info->HostName, sizeof(info->HostName)));
    domain.assign(info->DomainName, strnlen(info->DomainName, sizeof(info->DomainName)));
    return true;
}
