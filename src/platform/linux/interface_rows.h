#pragma once

#include <ifaddrs.h>

#include "platform/address_table.h"

// The IPv4 rows of an interface list as getifaddrs returns it, sorted by address; false
// when there are more than maxRows of them. Apart so tests can hand it a list.
bool Ipv4RowsFromInterfaces(const ifaddrs* list, std::vector<Ipv4AddressRow>& rows,
                            std::size_t maxRows);
