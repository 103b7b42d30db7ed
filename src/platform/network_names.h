#pragma once

#include <string>

// The host name and the DNS domain of this computer.
// Windows: the HostName and DomainName fields of GetNetworkParams.
// Linux: the kernel host name up to its first dot; the domain is the resolver's local
// domain (the last "domain" or "search" line of /etc/resolv.conf), else the part of the
// host name after its first dot. No name lookup is made.
// False when the names cannot be read; both outputs are then untouched.
bool ReadNetworkNames(std::string& host, std::string& domain);
