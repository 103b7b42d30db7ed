#pragma once

// The socket error codes the core compares, as Windows Sockets reports them. The
// numbers are written out so that the portable code needs no system header; the
// platform's layout checks compare each with the system's own name.

constexpr int kSocketErrorAborted = 995;           // operation aborted: not worth a trace
constexpr int kSocketErrorPending = 997;           // still pending: try again shortly
constexpr int kSocketErrorShutdown = 10058;        // the socket was shut down
constexpr int kSocketErrorWouldBlock = 10035;      // a connect goes on in the background
constexpr int kSocketErrorMessageSize = 10040;     // a datagram longer than the buffer
constexpr int kSocketErrorTimedOut = 10060;        // a wait for the peer ran out
constexpr int kSocketErrorRefused = 10061;         // nothing listens at the port
constexpr int kSocketErrorAddressInUse = 10048;    // another socket holds the address
// An earlier datagram found no listener (reported on a later receive).
constexpr int kSocketErrorPortUnreachable = 10054;
