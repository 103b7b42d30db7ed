#pragma once

// The system headers that declare IPv4 socket addresses and the byte-order calls.

#include <winsock2.h>
