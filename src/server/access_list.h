#pragma once

// Who may talk to the server: the IPv4 addresses and ranges of the settings' access
// list. Without a list everyone may; with one, only the addresses it holds. Data-center
// connections, which the server opens itself, are never checked.

#include <cstdint>
#include <string>
#include <vector>

struct Ipv4Range {
    std::uint32_t network;  // host byte order, host bits zero
    std::uint32_t mask;
};

struct AccessList {
    bool restricted = false;          // a list was given
    std::vector<Ipv4Range> allowed;   // may be empty: then nobody is allowed

    bool Allows(std::uint32_t address) const;
};

// What reading a list found.
struct AccessListReport {
    int entries = 0;                  // items that are not empty
    std::vector<std::string> read;    // items that were read, in the order of allowed
    std::vector<std::string> unread;  // items that are neither an address nor a range
};

// Reads "a.b.c.d;e.f.g.h/n;..." (blanks around items allowed, empty items skipped).
// An empty or blank text gives no restriction; an item that cannot be read is reported
// and left out, so a list of nothing readable allows nobody.
AccessList ParseAccessList(const char* text, AccessListReport* report);

// What range lets in, for an operator to read: "10.1.0.0 - 10.1.255.255", "10.0.0.7"
// alone, or "every address" for a range of prefix length 0.
std::string DescribeRange(const Ipv4Range& range);
