#pragma once

// Reading the server's settings (SYSTEM/Port, the data-center lists and the operator
// switches) into the one configuration value the server is started with.

#include <cstdint>
#include <string>
#include <vector>

#include "server/server_config.h"

// What splitting the address list found that does not become a host.
struct DataCenterListReport {
    int itemsIgnored = 0;              // items after the third
    std::vector<std::string> leftOut;  // items among the first three that are no IPv4 address
};

// Splits the DataCenter/IP list ("a;b;c") into list positions, replacing the table: each
// item, trimmed of blanks, is the address of the next host, at most three. An empty last
// item is none. An item that is not a dotted IPv4 address (an empty one, a name, an IPv6
// address, one longer than 55 characters) still takes its position, so that the PORT and
// Send_Freq items at that position stay its own, and is reported; LeaveOutNonAddresses
// takes it out once the lists are spread.
DataCenterListReport SplitDataCenterAddresses(const char* text, DataCenterTableData& table);

// A list item outside 1..65535, held at the nearer end instead of being cut to 16 bits.
struct ClampedItem {
    int item;   // position in the list, from 0
    int value;  // as written
    int kept;   // 1 or 65535
};

// Spreads a port or send-period list over the table's hosts: item k goes to host k and to
// every later host; an item that converts to 0 (an empty or non-numeric one included)
// stands for fallback; a value outside 1..65535 is held at the nearer end and reported;
// items at or beyond the host count change nothing. An empty text gives every host
// fallback.
std::vector<ClampedItem> ParseDataCenterList(const char* text, DataCenterTableData& table,
                                             std::uint16_t DataCenterHost::*field, int fallback);

// Takes the hosts whose address is not a dotted IPv4 address out of the table; the others
// keep their order, ports and periods.
void LeaveOutNonAddresses(DataCenterTableData& table);

// Reads DataCenter/IP, PORT and Send_Freq from the settings file into the table, traces
// what was left out or held, and traces each host that remains.
void ReadDataCenterSettings(const char* settingsPath, DataCenterTableData& table);

// Reads ACCESS/Allow whole (tracing what each entry lets in, and the entries that cannot
// be read), ACCESS/MaxSessionsPerAddress (a number held within 0..32, traced when held),
// ACCESS/ReadOnly, SYSTEM/DeviceIdentification and SYSTEM/ExtendedFigures into config. An access list
// that cannot be kept whole refuses everyone; a ReadOnly value that cannot be read is on.
void ReadAccessSettings(const char* settingsPath, ServerConfig& config);

constexpr int kDefaultListenPort = 5111;
constexpr const char kDefaultPortText[] = "5111";

// Reads SYSTEM/Port into config.listenPort. A value that is no port (ReadPortValue) is said
// in the trace, on standard error and in the log file, and the default port is used.
void ReadListenPort(const char* settingsPath, ServerConfig& config);

// Reads SYSTEM/Port, the data-center lists and the access settings of settingsPath into
// config, which keeps its timing records. A settings file that exists but cannot be read
// is reported (trace and standard error); every setting then takes its default.
void ReadServerSettings(const char* settingsPath, ServerConfig& config);
