// tesk_discover: finds TESKMod services by sending the identify request over UDP to one
// host or a broadcast address, and prints each answering service's identity.
//
//   tesk_discover [<address> [port] [wait-ms]]
//
// Without an address the request goes to the broadcast address of every IPv4 subnet of
// this computer (its address table), on port 5111; which ones is said on standard error.
// port defaults to 5111, wait-ms (how long answers are collected, counted from the
// request's send) to 2000. Each service is counted once, and only for an answer to this
// request (its transaction; from the address asked, unless that is a broadcast
// address). The exit code is 0 when at least one service answered, 1 when none did, 2
// on a usage error.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/address_table.h"
#include "platform/owned_socket.h"
#include "platform/socket.h"
#include "status_fields.h"
#include "tool_exchange.h"

namespace {

struct TextField {
    const char* label;
    std::size_t offset;
};

// The texts of the identify reply, each two characters per register.
constexpr TextField kTextFields[] = {
    {"local address", identify::kLocalAddress}, {"host name", identify::kHostName},
    {"domain", identify::kDomainName},          {"OS edition", identify::kOsEdition},
    {"CPU brand", identify::kCpuBrand},
};
constexpr std::size_t kAddressRows = 256;  // enough for any host's address table

// A text of the reply up to its first zero byte, shown as tesk_status shows texts.
std::string FieldText(const std::string& reply, std::size_t offset) {
    std::string text = reply.substr(offset, identify::kTextBytes);
    return PrintableText(text.substr(0, text.find('\0')));
}

void PrintIdentity(const DiscoveryAnswer& answer) {
    char address[16];
    FormatIpv4(answer.from.address, address);
    std::printf("service at %s (answered from port %u)\n", address, static_cast<unsigned>(answer.from.port));
    for (const TextField& field : kTextFields) {
        std::printf("  %-13s: %s\n", field.label, FieldText(answer.reply, field.offset).c_str());
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(answer.reply[i]); };
    // The one field sent low byte first.
    unsigned memory = byte(identify::kTotalMemory) | (byte(identify::kTotalMemory + 1) << 8);
    std::printf("  %-13s: %u MB\n", "memory", memory);
}

int Usage() {
    std::fprintf(stderr, "usage: tesk_discover [<address> [port] [wait-ms]]\n");
    return 2;
}

// Where the request goes: the address given, or every subnet's broadcast address.
std::vector<std::uint32_t> AddressesToAsk(bool given, std::uint32_t address,
                                          const std::vector<Ipv4AddressRow>& rows) {
    if (given) return {address};
    std::vector<std::uint32_t> asked = SubnetBroadcastAddresses(rows);
    std::string said;
    for (std::uint32_t each : asked) {
        char text[16];
        FormatIpv4(each, text);
        said += std::string(said.empty() ? "" : ", ") + text;
    }
    if (asked.empty()) {
        std::fprintf(stderr, "tesk_discover: no IPv4 subnet to ask here; give an address\n");
    } else {
        std::fprintf(stderr, "tesk_discover: asking %s\n", said.c_str());
    }
    return asked;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 5111;
    long waitMs = 2000;
    std::uint32_t address = 0;
    const bool given = argc > 1;
    if (argc > 4 || (given && !ParseIpv4(argv[1], &address))) return Usage();
    if (argc > 2 && !ParsePortArgument(argv[2], &port)) return Usage();
    if (argc > 3 && !ParseNumberArgument(argv[3], 1, 600000, &waitMs)) return Usage();
    if (StartSockets() != 0) {
        std::fprintf(stderr, "tesk_discover: the socket layer cannot start\n");
        return 1;
    }
    OwnedSocket socket(OpenUdpSocket());
    if (!socket || BindSocket(socket.Get(), {0, 0}) != 0) {
        std::fprintf(stderr, "tesk_discover: no UDP socket (error %d)\n", LastSocketError());
        return 1;
    }
    EnableBroadcast(socket.Get());
    std::vector<Ipv4AddressRow> rows;
    if (!ReadIpv4AddressTable(rows, kAddressRows)) rows.clear();
    const std::vector<std::uint32_t> asked = AddressesToAsk(given, address, rows);
    if (asked.empty()) return 1;
    // Answers to a broadcast may come from any address.
    const DiscoveryQuery query{NewTransaction(), asked.front(), !given || IsBroadcastAddress(address, rows)};
    // The identify request, padded with four zero bytes to the size of a register request.
    const std::uint8_t request[] = {static_cast<std::uint8_t>(query.transaction >> 8),
                                    static_cast<std::uint8_t>(query.transaction & 0xFF),
                                    0, 0, 0, 6, 1, kIdentifyFunction, 0, 0, 0, 0};
    int error = 0;
    std::size_t sent = 0;
    for (std::uint32_t each : asked) {
        if (SendToSocket(socket.Get(), request, sizeof(request), {each, port}, &error) >= 0) {
            ++sent;
            continue;
        }
        char text[16];
        FormatIpv4(each, text);
        std::fprintf(stderr, "tesk_discover: sending to %s failed (error %d)\n", text, error);
    }
    if (sent == 0) return 1;
    const Deadline deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::vector<DiscoveryAnswer> answers = CollectAnswers(socket.Get(), query, deadline, &error);
    socket.Reset();
    if (error != 0) std::fprintf(stderr, "tesk_discover: receiving failed (error %d)\n", error);
    for (const DiscoveryAnswer& answer : answers) PrintIdentity(answer);
    const auto count = static_cast<unsigned>(answers.size());
    std::printf("%u service%s answered\n", count, count == 1 ? "" : "s");
    return count > 0 ? 0 : 1;
}
