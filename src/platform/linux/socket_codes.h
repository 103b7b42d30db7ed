#pragma once

// The socket error codes the core compares, as Linux reports them: errno values.

#include <cerrno>

constexpr int kSocketErrorAborted = ECANCELED;        // operation aborted: not worth a trace
constexpr int kSocketErrorPending = EAGAIN;           // still pending: try again shortly
constexpr int kSocketErrorShutdown = ESHUTDOWN;       // the socket was shut down
constexpr int kSocketErrorWouldBlock = EINPROGRESS;   // a connect goes on in the background
constexpr int kSocketErrorMessageSize = EMSGSIZE;     // a datagram longer than the buffer
constexpr int kSocketErrorTimedOut = ETIMEDOUT;       // a wait for the peer ran out
constexpr int kSocketErrorRefused = ECONNREFUSED;     // nothing listens at the port
constexpr int kSocketErrorAddressInUse = EADDRINUSE;  // another socket holds the address
// An earlier datagram found no listener (reported on a later receive).
constexpr int kSocketErrorPortUnreachable = ECONNREFUSED;
