#pragma once

// Reading the server's settings (SYSTEM/Port and the data-center lists) into the one
// configuration value the server is started with.

#include <string>

#include "server/server_config.h"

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

// Reads ACCESS/Allow (tracing the entries that cannot be read), ACCESS/ReadOnly and
// SYSTEM/DeviceIdentification into config.
void ReadAccessSettings(const char* settingsPath, ServerConfig& config);

// Reads SYSTEM/Port, the data-center lists and the access settings of settingsPath into
// config, which keeps its timing records.
void ReadServerSettings(const char* settingsPath, ServerConfig& config);
