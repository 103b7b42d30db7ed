#pragma once

// IPv4 sockets for the server, its data-center connections and discovery.
// Windows: Windows Sockets 1.1. Linux: BSD sockets.
// A handle of 0 means "no socket", as the connection records expect. Errors are the
// target's own codes (Windows Sockets codes on Windows, errno values on Linux); the few
// the core compares have names in socket_codes.h, one file per target.

#include <cstddef>
#include <cstdint>
#include <string>

#include "socket_codes.h"

using SocketHandle = std::uintptr_t;

// An IPv4 address and port, both in host byte order.
struct Ipv4Endpoint {
    std::uint32_t address;
    std::uint16_t port;
};

// The system's own handle of socket (Linux: its descriptor; Windows: its SOCKET), for a
// library that takes one (the TLS library). -1 for no socket.
std::intptr_t SystemSocketOf(SocketHandle socket);

// Starts the socket layer once per process (Windows Sockets version 1.1).
// Returns 0 or the error code.
int StartSockets();

// Both return 0 on failure; the code is then in LastSocketError().
SocketHandle OpenTcpSocket();
SocketHandle OpenUdpSocket();

// The error code of the calling thread's latest failed socket call.
int LastSocketError();

// The system's own words for a socket error code ("Address already in use"), for
// messages to people; "error N" where the system has none.
std::string SocketErrorText(int code);

// Each returns 0 or the error code.
int BindSocket(SocketHandle socket, Ipv4Endpoint local);
int ListenSocket(SocketHandle socket, int backlog);
int ConnectSocket(SocketHandle socket, Ipv4Endpoint remote);

// A connect that does not wait for the peer. StartConnect returns 0 when the socket is
// connected at once, kSocketErrorWouldBlock while the connect goes on, otherwise the
// error code. AwaitConnects waits up to timeoutMs until at least one of the count
// connects so started has settled and sets each outcome: 0 connected, kSocketErrorWouldBlock
// still going, otherwise the error code. It returns how many settled (0: timed out), or
// -1 when the wait itself failed (outcomes then all kSocketErrorWouldBlock). A socket
// blocks again once its connect has succeeded; one given up is only fit to be closed.
int StartConnect(SocketHandle socket, Ipv4Endpoint remote);
int AwaitConnects(const SocketHandle* sockets, int* outcomes, std::size_t count, int timeoutMs);
int ShutdownSocket(SocketHandle socket);  // both directions
int CloseSocket(SocketHandle socket);

// Returns the new connection, or 0 with *error set.
SocketHandle AcceptSocket(SocketHandle listener, Ipv4Endpoint* peer, int* error);

// Return the byte count (0: the peer closed), or -1 with *error set.
int ReceiveSocket(SocketHandle socket, void* buffer, std::size_t size, int* error);
int SendSocket(SocketHandle socket, const void* data, std::size_t size, int* error);
// Sends all size bytes, in as many sends as the link needs, within timeoutMs for the
// whole (not for each send): a message that must arrive whole or not be followed by
// anything. A send interrupted or refused for now goes on with the rest while time is
// left. Returns the bytes that went: size, or fewer with *error set
// (kSocketErrorTimedOut when the time ran out). It does not depend on SetSendTimeout.
// Windows: the socket does not wait in its calls while this runs, so no other thread
// may use it meanwhile (a shut-down from another thread is fine).
int SendWhole(SocketHandle socket, const void* data, std::size_t size, int timeoutMs, int* error);
// A datagram longer than size is a failed receive (kSocketErrorMessageSize) on both
// targets; *from
// then still names its sender.
int ReceiveFromSocket(SocketHandle socket, void* buffer, std::size_t size, Ipv4Endpoint* from,
                      int* error);
int SendToSocket(SocketHandle socket, const void* data, std::size_t size, Ipv4Endpoint to,
                 int* error);

// Makes receives give up after timeoutMs (0: wait for ever). Returns 0 or the error code.
int SetReceiveTimeout(SocketHandle socket, int timeoutMs);
// The same for sends: a send that cannot go on for timeoutMs fails.
int SetSendTimeout(SocketHandle socket, int timeoutMs);

// Sets the system's send and receive buffers of socket to bytes each (the system may
// round it): a link that takes data in small steps. Returns 0 or the error code.
int SetSocketBuffers(SocketHandle socket, int bytes);
// The same for the send buffer alone.
int SetSendBuffer(SocketHandle socket, int bytes);

// Waits up to timeoutMs (below 0: without limit) until a receive or accept would not
// block: 1 ready, 0 timed out, -1 failed. A signal that interrupts the wait does not
// end it: the wait goes on for the time left, so a caller's deadline holds.
int WaitForReadable(SocketHandle socket, int timeoutMs);
// The same until a send would not block (or the socket failed or was shut down).
int WaitForWritable(SocketHandle socket, int timeoutMs);

// Makes the socket's calls return at once instead of waiting (a TLS session, which does
// its own waits for its whole life) or wait again. Returns 0 or the error code.
int SetNonBlocking(SocketHandle socket, bool nonBlocking);

// Sends each send at once, not held back for the peer's acknowledgement of the last
// (Nagle's rule off): for a stream whose message is several sends. Returns 0 or the error code.
int SetNoDelay(SocketHandle socket);

// Lets a datagram socket send to broadcast addresses. Returns 0 or the error code.
int EnableBroadcast(SocketHandle socket);

// The local address of a connected socket; returns 0 or the error code.
int LocalEndpoint(SocketHandle socket, Ipv4Endpoint* local);

// Dotted-decimal text, at most 15 characters and a zero.
void FormatIpv4(std::uint32_t address, char (&text)[16]);
// Strict dotted-decimal a.b.c.d; names are not looked up. False for anything else.
bool ParseIpv4(const char* text, std::uint32_t* address);
