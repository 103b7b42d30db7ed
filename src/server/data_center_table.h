#pragma once

// The data-center hosts the server connects out to, read from the settings at start-up.

#include <cstddef>
#include <cstdint>

#include "platform/socket.h"

constexpr int kMaxDataCenterHosts = 3;
constexpr std::size_t kDataCenterAddressSize = 56;
constexpr int kDefaultDataCenterPort = 504;
constexpr int kDefaultSendPeriod = 300;

struct DataCenterHost {
    char address[kDataCenterAddressSize];  // dotted IPv4 text, at most 55 characters
    std::uint16_t port;
    std::uint16_t sendPeriod;  // passes of the data-center loop between attempts
    std::uint16_t countdown;   // passes left until the next attempt
    SocketHandle socket;       // 0 while not connected
};

struct DataCenterTableData {
    DataCenterHost hosts[kMaxDataCenterHosts];
    int count;
};
