#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <vector>

#include "platform/address_table.h"

bool ReadIpv4AddressTable(std::vector<Ipv4AddressRow>& rows, std::size_t maxRows) {
    // Room for exactly maxRows rows: a host with more addresses fails the read.
    ULONG size = static_cast<ULONG>(sizeof(DWORD) + maxRows * sizeof(MIB_IPADDRROW));
    std::vector<unsigned char> block(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(block.data());
    if (GetIpAddrTable(table, &size, TRUE) != NO_ERROR) return false;
    rows.clear();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        rows.push_back({ntohl(table->table[i].dwAddr), ntohl(table->table[i].dwMask)});
    }
    return true;
}
