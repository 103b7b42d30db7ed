// Fault traffic for the soak (bench/run_soak.sh), on loopback. Prints one line of counts.
//
//   soak_churn HOST PORT refused SECONDS   connections 33-64 while 32 masters hold the table
//   soak_churn HOST PORT churn SECONDS     connect/request/reset, garbage frames, resets mid-reply
//   soak_churn HOST PORT udp SECONDS       garbage datagrams to the same port number
//   soak_churn HOST PORT halfopen SECONDS  silent, partial-frame and half-closed peers, held
//   soak_churn HOST PORT check 0           answers, 32 connections answered, the 33rd refused
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
sockaddr_in target{};
std::mt19937 rng(12345);

int Connect() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Closes with a reset instead of the orderly close.
void Reset(int s) {
    linger l{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(s);
}

// A read of 10 holding registers from 0.
std::vector<std::uint8_t> ReadRequest(std::uint16_t id) {
    return {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0, 0, 6, 1, 3, 0, 0, 0, 10};
}

// Bytes received within ms, 0 on an orderly close, -1 on reset or nothing in time.
int Receive(int s, int ms, std::uint8_t* buffer, std::size_t size) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return -1;
    ssize_t n = recv(s, buffer, size, 0);
    return n < 0 ? -1 : static_cast<int>(n);
}

bool Answered(int s, std::uint16_t id) {
    auto req = ReadRequest(id);
    if (send(s, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return false;
    std::uint8_t reply[300];
    return Receive(s, 3000, reply, sizeof reply) == 29;  // 9 header bytes + 20 data bytes
}

std::vector<std::uint8_t> Garbage(std::size_t maxSize) {
    std::vector<std::uint8_t> bytes(1 + rng() % maxSize);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // Half of them look like a Modbus header with a random function code and fields.
    if (bytes.size() >= 8 && rng() % 2) {
        bytes[2] = bytes[3] = 0;
        bytes[6] = 1;
    }
    return bytes;
}

bool Running(Clock::time_point end) { return Clock::now() < end; }

// While 32 masters hold the table, every further connection must be closed unanswered.
void Refused(Clock::time_point end, long counts[2]) {
    while (Running(end)) {
        std::vector<int> extra;
        for (int i = 0; i < 32; ++i) {
            int s = Connect();
            if (s >= 0) extra.push_back(s);
        }
        for (int s : extra) {
            counts[Answered(s, 1) ? 1 : 0]++;
            close(s);
        }
    }
}

void Churn(Clock::time_point end, long counts[3]) {
    std::uint8_t reply[600];
    while (Running(end)) {
        // Connect, request, reply, abrupt reset.
        if (int s = Connect(); s >= 0) {
            if (Answered(s, 2)) counts[0]++;
            Reset(s);
        }
        // A garbage frame: whatever comes back, the session must survive or close.
        if (int s = Connect(); s >= 0) {
            auto g = Garbage(600);
            send(s, g.data(), g.size(), MSG_NOSIGNAL);
            Receive(s, 200, reply, sizeof reply);
            counts[1]++;
            Reset(s);
        }
        // Reset while the reply is on its way.
        if (int s = Connect(); s >= 0) {
            auto req = ReadRequest(3);
            req[11] = 125;
            send(s, req.data(), req.size(), MSG_NOSIGNAL);
            Reset(s);
            counts[2]++;
        }
    }
}

void Udp(Clock::time_point end, long counts[1]) {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    while (Running(end)) {
        auto g = Garbage(700);
        sendto(s, g.data(), g.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
        counts[0]++;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(s);
}

// Peers that stop half-way: silent, a partial frame, and one that closed its sending side.
void HalfOpen(Clock::time_point end, long counts[3]) {
    std::vector<int> held;
    for (int i = 0; i < 12; ++i) {
        int s = Connect();
        if (s < 0) continue;
        if (i % 3 == 1) {
            auto req = ReadRequest(4);
            send(s, req.data(), 5, MSG_NOSIGNAL);
        } else if (i % 3 == 2) {
            shutdown(s, SHUT_WR);
        }
        counts[i % 3]++;
        held.push_back(s);
    }
    while (Running(end)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int s : held) Reset(s);
}

// The service answers, takes 32 connections and refuses the 33rd: the table is empty.
int Check() {
    std::vector<int> held;
    int answered = 0;
    for (int i = 0; i < 32; ++i) {
        int s = Connect();
        if (s < 0) continue;
        held.push_back(s);
        if (Answered(s, static_cast<std::uint16_t>(i))) answered++;
    }
    int extra = Connect();
    bool refused = extra >= 0 && !Answered(extra, 99);
    if (extra >= 0) close(extra);
    for (int s : held) close(s);
    std::printf("answered=%d of 32, 33rd_refused=%s\n", answered, refused ? "yes" : "no");
    return answered == 32 && refused ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST PORT refused|churn|udp|halfopen|check SECONDS\n", argv[0]);
        return 2;
    }
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
    inet_pton(AF_INET, argv[1], &target.sin_addr);
    std::string mode = argv[3];
    auto end = Clock::now() + std::chrono::milliseconds(static_cast<long>(std::atof(argv[4]) * 1000));
    long c[3] = {};
    if (mode == "refused") {
        Refused(end, c);
        std::printf("refused=%ld answered_beyond_32=%ld\n", c[0], c[1]);
    } else if (mode == "churn") {
        Churn(end, c);
        std::printf("request_reset=%ld garbage_frames=%ld reset_mid_reply=%ld\n", c[0], c[1], c[2]);
    } else if (mode == "udp") {
        Udp(end, c);
        std::printf("datagrams=%ld\n", c[0]);
    } else if (mode == "halfopen") {
        HalfOpen(end, c);
        std::printf("silent=%ld partial_frame=%ld half_closed=%ld\n", c[0], c[1], c[2]);
    } else if (mode == "check") {
        return Check();
    } else {
        return 2;
    }
    return 0;
}
