#pragma once

// The data-center hosts the server connects out to, read from the settings at start-up:
// configuration only. What the server keeps of them while it runs is its own
// (DataCenterHostState, server_state.h).

#include <cstddef>
#include <cstdint>

constexpr int kMaxDataCenterHosts = 3;
constexpr std::size_t kDataCenterAddressSize = 56;
constexpr int kDefaultDataCenterPort = 504;
constexpr int kDefaultSendPeriod = 300;

struct DataCenterHost {
    char address[kDataCenterAddressSize];  // dotted IPv4 text, at most 55 characters
    std::uint16_t port;
    std::uint16_t sendPeriod;  // passes of the data-center loop between attempts
};

struct DataCenterTableData {
    DataCenterHost hosts[kMaxDataCenterHosts];
    int count;
};
