#pragma once

// The host's IPv4 address table: one row per local address with its subnet mask.
// Windows: GetIpAddrTable, sorted. Linux: the IPv4 entries of getifaddrs, sorted by
// address the same way.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Ipv4AddressRow {
    std::uint32_t address;  // host byte order
    std::uint32_t mask;
};

// Reads the table sorted by address. False, with rows unspecified, when it cannot be
// read or holds more than maxRows rows.
bool ReadIpv4AddressTable(std::vector<Ipv4AddressRow>& rows, std::size_t maxRows);
