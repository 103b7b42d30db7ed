#include "server/listen_failure.h"

#include "platform/socket.h"

std::string CannotListenText(const char* protocol, std::uint16_t port, int error) {
    return std::string("cannot listen on ") + protocol + " port " + std::to_string(port) + ": " +
           SocketErrorText(error);
}
