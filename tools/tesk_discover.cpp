// tesk_discover: finds TESKMod services by sending the identify request over UDP to one
// host or a broadcast address, and prints each answering service's identity.
//
//   tesk_discover <address> [port] [wait-ms]
//
// port defaults to 5111, wait-ms (how long answers are collected) to 2000. The exit
// code is 0 when at least one service answered, 1 when none did, 2 on a usage error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/socket.h"

namespace {

constexpr std::size_t kIdentifyReplySize = 176;
constexpr std::uint8_t kIdentifyFunction = 127;

struct TextField {
    const char* label;
    std::size_t offset;
};

// The 32-byte texts of the identify reply, each two characters per register.
constexpr TextField kTextFields[] = {
    {"local address", 8}, {"host name", 40}, {"domain", 72},
    {"OS edition", 104},  {"CPU brand", 136},
};
constexpr std::size_t kMemoryOffset = 168;  // the one field sent low byte first

std::string FieldText(const std::uint8_t* reply, std::size_t offset) {
    const char* text = reinterpret_cast<const char*>(reply + offset);
    std::size_t length = 0;
    while (length < 32 && text[length] != '\0') ++length;
    return std::string(text, length);
}

void PrintIdentity(const std::uint8_t* reply, const Ipv4Endpoint& from) {
    char address[16];
    FormatIpv4(from.address, address);
    std::printf("service at %s (answered from port %u)\n", address, static_cast<unsigned>(from.port));
    for (const TextField& field : kTextFields) {
        std::printf("  %-13s: %s\n", field.label, FieldText(reply, field.offset).c_str());
    }
    unsigned memory = reply[kMemoryOffset] | (reply[kMemoryOffset + 1] << 8);
    std::printf("  %-13s: %u MB\n", "memory", memory);
}

bool IsIdentifyReply(const std::uint8_t* reply, int size) {
    return size == static_cast<int>(kIdentifyReplySize) && reply[4] == 0 && reply[5] == 170 &&
           reply[7] == kIdentifyFunction;
}

bool ParseNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: tesk_discover <address> [port] [wait-ms]\n");
    return 2;
}

// Prints every identify reply that arrives within waitMs; returns how many did.
int CollectAnswers(SocketHandle socket, int waitMs) {
    SetReceiveTimeout(socket, waitMs);
    int answers = 0;
    for (;;) {
        std::uint8_t reply[600];
        Ipv4Endpoint from{};
        int error = 0;
        int size = ReceiveFromSocket(socket, reply, sizeof(reply), &from, &error);
        if (size < 0 && error == 10054) continue;  // an earlier datagram found no listener
        if (size < 0) break;                       // time-out: no more answers
        if (!IsIdentifyReply(reply, size)) continue;
        PrintIdentity(reply, from);
        ++answers;
    }
    return answers;
}

}  // namespace

int main(int argc, char** argv) {
    long port = 5111;
    long waitMs = 2000;
    std::uint32_t address = 0;
    if (argc < 2 || argc > 4 || !ParseIpv4(argv[1], &address)) return Usage();
    if (argc > 2 && !ParseNumber(argv[2], 1, 65535, &port)) return Usage();
    if (argc > 3 && !ParseNumber(argv[3], 1, 600000, &waitMs)) return Usage();
    if (StartSockets() != 0) {
        std::fprintf(stderr, "tesk_discover: the socket layer cannot start\n");
        return 1;
    }
    SocketHandle socket = OpenUdpSocket();
    if (socket == 0 || BindSocket(socket, {0, 0}) != 0) {
        std::fprintf(stderr, "tesk_discover: no UDP socket (error %d)\n", LastSocketError());
        return 1;
    }
    EnableBroadcast(socket);
    const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, kIdentifyFunction, 0, 0, 0, 0};
    int error = 0;
    Ipv4Endpoint to{address, static_cast<std::uint16_t>(port)};
    if (SendToSocket(socket, request, sizeof(request), to, &error) < 0) {
        std::fprintf(stderr, "tesk_discover: sending failed (error %d)\n", error);
        CloseSocket(socket);
        return 1;
    }
    int answers = CollectAnswers(socket, static_cast<int>(waitMs));
    CloseSocket(socket);
    std::printf("%d service%s answered\n", answers, answers == 1 ? "" : "s");
    return answers > 0 ? 0 : 1;
}
