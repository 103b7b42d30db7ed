#include "server/local_address.h"

#include <vector>

#include "platform/socket.h"

std::uint32_t MatchLocalAddress(std::uint32_t peer, const Ipv4AddressRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Ipv4AddressRow& row = rows[i];
        if (row.address == 0) continue;
        if ((peer & row.mask) == (row.address & row.mask)) return row.address;
    }
    return kLoopbackAddress;
}

void FindLocalAddress(const char* peer, char (&result)[16]) {
    std::uint32_t local = kLoopbackAddress;
    std::uint32_t peerAddress = 0;
    std::vector<Ipv4AddressRow> rows;
    if (ParseIpv4(peer, &peerAddress) && ReadIpv4AddressTable(rows, kAddressTableRows)) {
        local = MatchLocalAddress(peerAddress, rows.data(), rows.size());
    }
    FormatIpv4(local, result);
}
