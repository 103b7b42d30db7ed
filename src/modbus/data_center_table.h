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

extern DataCenterTableData DataCenterTable;

// What did not fit while splitting the address list.
struct DataCenterListReport {
    int itemsIgnored;     // items after the third
    int addressesTooLong; // hosts kept with an empty address
};

// Splits the DataCenter/IP list ("a;b;c") into hosts, replacing the table. An empty item
// between separators is a host with an empty address; an empty last item is none. Items
// after the third are not hosts, and an address longer than 55 characters leaves its host
// with an empty address (so later list positions still match their hosts).
DataCenterListReport SplitDataCenterAddresses(const char* text, DataCenterTableData& table);

// Spreads a port or send-period list over the table's hosts: item k goes to host k and to
// every later host; an item that converts to 0 stands for fallback; values keep 16 bits;
// items at or beyond the host count change nothing; an empty text changes nothing.
void ParseDataCenterList(const char* text, DataCenterTableData& table,
                         std::uint16_t DataCenterHost::*field, int fallback);

// Reads DataCenter/IP, PORT and Send_Freq from the settings file into the table and
// traces what did not fit.
void ReadDataCenterSettings(const char* settingsPath, DataCenterTableData& table);
