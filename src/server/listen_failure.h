#pragma once

// What the operator is told when a listener cannot have its port.

#include <cstdint>
#include <string>

// "cannot listen on TCP port 5111: Address already in use", with the system's own words
// for the socket error code.
std::string CannotListenText(const char* protocol, std::uint16_t port, int error);
