#pragma once

// Which of this host's addresses a peer reaches: the one on the peer's subnet.

#include <cstddef>
#include <cstdint>

#include "platform/address_table.h"

constexpr std::size_t kAddressTableRows = 33;  // a host with more is answered with loopback
constexpr std::uint32_t kLoopbackAddress = 0x7F000001;

// The address of the first row, in table order, whose subnet holds peer; rows with
// address 0 are skipped. Loopback when none does.
std::uint32_t MatchLocalAddress(std::uint32_t peer, const Ipv4AddressRow* rows, std::size_t count);

// The local address on the subnet of peer (dotted text) from the host's sorted address
// table; "127.0.0.1" when no subnet holds it or the table cannot be read.
void FindLocalAddress(const char* peer, char (&result)[16]);
