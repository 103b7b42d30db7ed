#pragma once

// Readers of /sys/class/net and /proc/net/dev under a root folder ("/" for the
// system, a fixture folder in tests).

#include <string>
#include <vector>

#include "platform/net_source.h"

// Non-loopback interfaces in interface-index order; their names are the descriptions.
AdapterListResult ListSysNetAdapters(const std::string& root,
                                     std::vector<std::string>& descriptions);

// Every interface, loopback included, by interface index; false without the folder.
bool ReadSysNetTable(const std::string& root, std::vector<InterfaceTableRow>& rows);

// Counters and link speed of the interface with this index. A speed above what 32
// bits hold reads 0xFFFFFFFF.
bool ReadSysNetRow(const std::string& root, std::uint32_t index, InterfaceRow& row);
