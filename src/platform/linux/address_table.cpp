#include "platform/address_table.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "platform/linux/interface_rows.h"

bool Ipv4RowsFromInterfaces(const ifaddrs* list, std::vector<Ipv4AddressRow>& rows,
                            std::size_t maxRows) {
    rows.clear();
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        if (rows.size() == maxRows) return false;  // more addresses than room
        rows.push_back({ntohl(address->sin_addr.s_addr),
                        mask != nullptr ? ntohl(mask->sin_addr.s_addr) : 0u});
    }
    std::sort(rows.begin(), rows.end(),
              [](const Ipv4AddressRow& a, const Ipv4AddressRow& b) { return a.address < b.address; });
    return true;
}

bool ReadIpv4AddressTable(std::vector<Ipv4AddressRow>& rows, std::size_t maxRows) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool ok = Ipv4RowsFromInterfaces(list, rows, maxRows);
    ::freeifaddrs(list);
    return ok;
}
