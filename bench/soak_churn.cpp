// Fault traffic for the soak (bench/run_soak.sh), on loopback. Prints one line of counts.
//
//   soak_churn HOST PORT refused SECONDS   connections 33-64 while 32 masters hold the table
//   soak_churn HOST PORT churn SECONDS     connect/request/reset, garbage frames, resets mid-reply
//   soak_churn HOST PORT udp SECONDS       garbage datagrams to the same port number
//   soak_churn HOST PORT discovery SECONDS identify and echo requests (some in pieces), answers checked
//   soak_churn HOST PORT datacenter SECONDS  three data-center peers on PORT, PORT+1, PORT+2
//                                          that take the service's connections and vanish
//   soak_churn HOST PORT halfopen SECONDS  silent, partial-frame and half-closed peers, held
//   soak_churn HOST PORT check 0           answers, 32 connections answered, the 33rd refused
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// Bytes waiting in the receive queue of the UDP socket bound to the target's port on
// this machine (from /proc/net/udp), or -1 when there is none.
long UdpBacklog() {
    std::FILE* f = std::fopen("/proc/net/udp", "r");
    if (f == nullptr) return -1;
    char line[512];
    long backlog = -1;
    unsigned port = ntohs(target.sin_port);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned localPort = 0;
        unsigned long tx = 0, rx = 0;
        if (std::sscanf(line, " %*d: %*x:%x %*x:%*x %*x %lx:%lx", &localPort, &tx, &rx) == 3 &&
            localPort == port) {
            backlog = static_cast<long>(rx);
        }
    }
    std::fclose(f);
    return backlog;
}

// Identify requests in one datagram and echo requests in two, each answered from the
// service's reply port to this socket. The service takes about 20 ms per request it
// answers, so after a flood of garbage its queue can hold seconds of work: the run first
// waits for that queue to empty (the time is reported) and then clears what garbage left
// gathering. Every sender here is 127.0.0.1, whose discovery budget is 2 requests a
// second and 4 at once: the garbage spent it, so the run lets it fill again first and
// then sends one identify and one echo request a second. Replies are matched by
// transaction number; a request counts as answered when its reply comes within 5 s.
void Discovery(Clock::time_point end, long counts[5]) {
    auto waitStart = Clock::now();
    while (Running(end) && UdpBacklog() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    counts[4] = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - waitStart).count());
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the budget fills again

    int s = socket(AF_INET, SOCK_DGRAM, 0);
    timeval wait{0, 200 * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto send = [&](const std::uint8_t* bytes, std::size_t size) {
        sendto(s, bytes, size, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    };
    auto answered = [&](std::uint16_t id, std::size_t size, std::uint8_t function) {
        auto give_up = Clock::now() + std::chrono::seconds(5);
        std::uint8_t reply[600];
        while (Clock::now() < give_up) {
            ssize_t n = recv(s, reply, sizeof reply, 0);
            if (n < 8 || (reply[0] << 8 | reply[1]) != id) continue;  // nothing yet, or a stale reply
            return n == static_cast<ssize_t>(size) && reply[7] == function;
        }
        return false;
    };
    // Garbage whose length field promised more bytes keeps the service gathering; one
    // full-size datagram completes or overflows it, and whatever answer it gets is dropped.
    std::vector<std::uint8_t> flush(512, 0);
    send(flush.data(), flush.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (std::uint16_t id = 1; Running(end); id = static_cast<std::uint16_t>(id + 2)) {
        const auto due = Clock::now() + std::chrono::seconds(1);
        std::uint8_t identify[] = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0, 0, 6, 1, 127, 0, 0, 0, 0};
        send(identify, sizeof identify);
        counts[0]++;
        if (answered(id, 176, 127)) counts[1]++;
        auto echo = ReadRequest(static_cast<std::uint16_t>(id + 1));
        send(echo.data(), 7);
        send(echo.data() + 7, echo.size() - 7);
        counts[2]++;
        if (answered(static_cast<std::uint16_t>(id + 1), 12, 0x83)) counts[3]++;
        std::this_thread::sleep_until(due);
    }
    close(s);
}

int Listen(std::uint16_t port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at = target;
    at.sin_port = htons(port);
    if (bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(s, 4) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The service's connection to a peer, or -1 when none came before the end.
int AcceptBefore(int listener, Clock::time_point end) {
    while (Running(end)) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 200) > 0) return accept(listener, nullptr, nullptr);
    }
    return -1;
}

// The 70-byte announcement: length 64, function 0x7E.
bool Announced(int s) {
    std::uint8_t message[70];
    std::size_t got = 0;
    while (got < sizeof message) {
        int n = Receive(s, 3000, message + got, sizeof message - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return message[4] == 0 && message[5] == 64 && message[7] == 0x7E;
}

struct PeerCounts {
    long announcements = 0, answered = 0, reset = 0, away = 0, idleClosed = 0, bad = 0;
};

// How a peer leaves each connection: reset after some requests, go away (listener closed
// too) for a while, or stay silent until the service's idle time-out closes it.
enum class Leave { kReset, kAway, kSilentOnce };

void DataCenterPeer(std::uint16_t port, Leave leave, Clock::time_point end, PeerCounts& c) {
    int listener = Listen(port);
    bool silentDone = false;
    while (listener >= 0 && Running(end)) {
        int s = AcceptBefore(listener, end);
        if (s < 0) break;
        if (!Announced(s)) {
            c.bad++;
            close(s);
            continue;
        }
        c.announcements++;
        if (leave == Leave::kSilentOnce && !silentDone) {
            silentDone = true;
            std::uint8_t byte;
            // The service must end the connection itself (about 50 s of silence).
            if (Receive(s, 70000, &byte, 1) == 0) c.idleClosed++; else c.bad++;
            close(s);
            continue;
        }
        for (int i = 0; i < 20; ++i) {
            if (Answered(s, static_cast<std::uint16_t>(i))) c.answered++; else { c.bad++; break; }
        }
        if (leave == Leave::kAway) {
            close(s);
            close(listener);
            c.away++;
            std::this_thread::sleep_for(std::chrono::seconds(3));  // connects are refused meanwhile
            listener = Listen(port);
        } else {
            // A request whose reply finds the peer gone.
            auto req = ReadRequest(7);
            send(s, req.data(), req.size(), MSG_NOSIGNAL);
            Reset(s);
            c.reset++;
        }
    }
    if (listener >= 0) close(listener);
}

void DataCenters(std::uint16_t firstPort, Clock::time_point end, PeerCounts& total) {
    PeerCounts c[3];
    std::thread peers[] = {
        std::thread(DataCenterPeer, firstPort, Leave::kReset, end, std::ref(c[0])),
        std::thread(DataCenterPeer, static_cast<std::uint16_t>(firstPort + 1), Leave::kAway, end, std::ref(c[1])),
        std::thread(DataCenterPeer, static_cast<std::uint16_t>(firstPort + 2), Leave::kSilentOnce, end, std::ref(c[2])),
    };
    for (auto& t : peers) t.join();
    for (const auto& p : c) {
        total.announcements += p.announcements;
        total.answered += p.answered;
        total.reset += p.reset;
        total.away += p.away;
        total.idleClosed += p.idleClosed;
        total.bad += p.bad;
    }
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
        std::fprintf(stderr, "usage: %s HOST PORT refused|churn|udp|discovery|datacenter|halfopen|check SECONDS\n", argv[0]);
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
    } else if (mode == "discovery") {
        long d[5] = {};
        Discovery(end, d);
        std::printf("identify_sent=%ld identify_answered=%ld echo_sent=%ld echo_answered=%ld backlog_wait_ms=%ld\n",
                    d[0], d[1], d[2], d[3], d[4]);
    } else if (mode == "datacenter") {
        PeerCounts p;
        DataCenters(static_cast<std::uint16_t>(std::atoi(argv[2])), end, p);
        std::printf("dc_announcements=%ld dc_answered=%ld dc_reset=%ld dc_away=%ld dc_idle_closed=%ld dc_bad=%ld\n",
                    p.announcements, p.answered, p.reset, p.away, p.idleClosed, p.bad);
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
