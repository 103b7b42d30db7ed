// Load generator for the TLS listener beside the plain one: the same masters, the same
// frames and the same client code over a plain socket or over TLS (OpenSSL), so that the
// difference is the service's TLS work.
//
//   tls_load requests HOST PORT MASTERS SECONDS INTERVAL_MS [TLS] --server-pid PID
//   tls_load handshakes HOST PORT COUNT full|resumed [TLS] --server-pid PID
//   TLS: --ca FILE --cert FILE --key FILE [--tls12]
//
// requests: MASTERS connections (TLS ones shake hands first, untimed) each read 125
// holding registers every INTERVAL_MS for SECONDS; prints requests=, p50_us=, p99_us=,
// errors= and server_cpu_us= over the timed run (connects and handshakes not counted).
// handshakes: COUNT connections one after another, --gap-ms (default 60) apart, each shaking hands (full: a new
// session each time; resumed: the session of the first connection offered again, a
// ticket under TLS 1.3, a session ID under --tls12), reading 10 registers once (TLS 1.3
// tickets come after the handshake) and closing; without TLS options the same over plain
// TCP, the baseline. Prints hs_p50_us= (connect to finished handshake, as the master sees
// it), reply_p50_us= (connect to the reply), resumed= (how many did resume) and
// server_cpu_us= over all of them (each connection's accept, handshake, request, close).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "process_cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string host;
    int port = 0;
    std::string ca, cert, key;
    bool tls12 = false;
    pid_t serverPid = 0;
    int gapMs = 60;  // between connections (handshakes)
};

int Connect(const Options& o) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(o.port));
    inet_pton(AF_INET, o.host.c_str(), &to.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
}

SSL_CTX* ClientContext(const Options& o) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (o.tls12) SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(ctx, o.ca.c_str(), nullptr) != 1 ||
        SSL_CTX_use_certificate_chain_file(ctx, o.cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, o.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        std::exit(1);
    }
    // The client keeps the sessions itself (resumed runs offer one explicitly).
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    return ctx;
}

// One connection, plain (ssl nullptr) or TLS.
struct Link {
    int fd = -1;
    SSL* ssl = nullptr;
    bool Send(const std::string& bytes) {
        if (ssl) return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool Receive(std::size_t size) {
        char buffer[512];
        std::size_t have = 0;
        while (have < size) {
            int want = static_cast<int>(std::min(sizeof(buffer), size - have));
            long n = ssl ? SSL_read(ssl, buffer, want) : recv(fd, buffer, static_cast<std::size_t>(want), 0);
            if (n <= 0) return false;
            have += static_cast<std::size_t>(n);
        }
        return true;
    }
    void Close() {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        if (fd >= 0) close(fd);
        fd = -1;
        ssl = nullptr;
    }
};

std::string ReadRequest(std::uint16_t transaction, std::uint16_t count) {
    const unsigned char bytes[] = {static_cast<unsigned char>(transaction >> 8),
                                   static_cast<unsigned char>(transaction), 0, 0, 0, 6, 1, 3, 0, 0,
                                   static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(count)};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

bool Read(Link& link, std::uint16_t transaction, std::uint16_t count) {
    return link.Send(ReadRequest(transaction, count)) && link.Receive(9 + 2u * count);
}

// Connects and, over TLS, shakes hands offering session (nullptr: none).
bool Open(const Options& o, SSL_CTX* ctx, SSL_SESSION* session, Link* link) {
    link->fd = Connect(o);
    if (link->fd < 0) return false;
    if (ctx == nullptr) return true;
    link->ssl = SSL_new(ctx);
    SSL_set_fd(link->ssl, link->fd);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(link->ssl), o.host.c_str());
    if (session != nullptr) SSL_set_session(link->ssl, session);
    if (SSL_connect(link->ssl) != 1) {
        ERR_print_errors_fp(stderr);
        return false;
    }
    return true;
}

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

void PrintCpu(const ProcessCpu& a, const ProcessCpu& b) {
    if (a.ok && b.ok) {
        std::printf(" server_cpu_us=%.0f\n", static_cast<double>(b.ns - a.ns) / 1000.0);
    } else {
        std::printf(" server_cpu_us=-\n");
    }
}

int Requests(const Options& o, SSL_CTX* ctx, int masters, double seconds, double intervalMs) {
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(masters));
    std::atomic<long> errors{0};
    std::latch connected(masters + 1), start(1), finished(masters + 1);
    Clock::time_point startTime;
    const auto interval = std::chrono::microseconds(static_cast<long long>(intervalMs * 1000));
    std::vector<std::thread> threads;
    for (int m = 0; m < masters; ++m) {
        threads.emplace_back([&, m] {
            Link link;
            bool ok = Open(o, ctx, nullptr, &link) && Read(link, 1, 125);
            connected.count_down();
            start.wait();
            const auto end = startTime + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            Clock::time_point due = startTime + interval * m / masters;
            for (std::uint16_t t = 2; ok && due < end; ++t) {
                std::this_thread::sleep_until(due);
                auto t0 = Clock::now();
                if (!Read(link, t, 125)) {
                    errors++;
                    break;
                }
                latencies[static_cast<std::size_t>(m)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                due += interval;
                if (Clock::now() > due) due = Clock::now();
            }
            if (!ok) errors++;
            finished.arrive_and_wait();
            link.Close();
        });
    }
    connected.arrive_and_wait();
    const ProcessCpu cpu0 = ReadProcessCpu(o.serverPid);
    startTime = Clock::now();
    start.count_down();
    finished.arrive_and_wait();
    const ProcessCpu cpu1 = ReadProcessCpu(o.serverPid);
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    const std::size_t count = all.size();
    std::printf("requests=%zu p50_us=%.0f p99_us=%.0f errors=%ld", count, Percentile(all, 0.5),
                Percentile(all, 0.99), errors.load());
    PrintCpu(cpu0, cpu1);
    return 0;
}

int Handshakes(const Options& o, SSL_CTX* ctx, int count, bool resumed, int gapMs) {
    SSL_SESSION* session = nullptr;
    if (resumed) {  // the session every timed connection offers
        Link first;
        if (!Open(o, ctx, nullptr, &first) || !Read(first, 1, 10)) return 1;
        session = SSL_get1_session(first.ssl);
        first.Close();
    }
    std::vector<double> times, replies;
    int reused = 0, errors = 0;
    const ProcessCpu cpu0 = ReadProcessCpu(o.serverPid);
    for (int i = 0; i < count; ++i) {
        // The service pauses its accepts after each one (ServerTiming::acceptPause): a
        // connection made at once would wait for it, and the wait is no handshake's.
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        Link link;
        auto t0 = Clock::now();
        if (!Open(o, ctx, session, &link)) {
            errors++;
            link.Close();
            continue;
        }
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        reused += link.ssl != nullptr && SSL_session_reused(link.ssl) == 1 ? 1 : 0;
        if (!Read(link, static_cast<std::uint16_t>(i + 2), 10)) {
            errors++;
        } else {
            replies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        link.Close();
    }
    const ProcessCpu cpu1 = ReadProcessCpu(o.serverPid);
    if (session) SSL_SESSION_free(session);
    std::printf("handshakes=%zu hs_p50_us=%.0f reply_p50_us=%.0f resumed=%d errors=%d", times.size(),
                Percentile(times, 0.5), Percentile(replies, 0.5), reused, errors);
    PrintCpu(cpu0, cpu1);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tls_load requests HOST PORT MASTERS SECONDS INTERVAL_MS [TLS] --server-pid PID\n"
                 "       tls_load handshakes HOST PORT COUNT full|resumed TLS --server-pid PID\n"
                 "       TLS: --ca FILE --cert FILE --key FILE [--tls12]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) return Usage();
    const std::string what = argv[1];
    Options o;
    o.host = argv[2];
    o.port = std::atoi(argv[3]);
    int first = what == "requests" ? 7 : 6;
    for (int i = first; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tls12") {
            o.tls12 = true;
        } else if (i + 1 < argc && a == "--ca") {
            o.ca = argv[++i];
        } else if (i + 1 < argc && a == "--cert") {
            o.cert = argv[++i];
        } else if (i + 1 < argc && a == "--key") {
            o.key = argv[++i];
        } else if (i + 1 < argc && a == "--gap-ms") {
            o.gapMs = std::atoi(argv[++i]);
        } else if (i + 1 < argc && a == "--server-pid") {
            o.serverPid = static_cast<pid_t>(std::atol(argv[++i]));
        } else {
            return Usage();
        }
    }
    SSL_CTX* ctx = o.ca.empty() ? nullptr : ClientContext(o);
    if (what == "requests" && argc >= 7) {
        return Requests(o, ctx, std::atoi(argv[4]), std::atof(argv[5]), std::atof(argv[6]));
    }
    if (what == "handshakes") {
        return Handshakes(o, ctx, std::atoi(argv[4]), std::string(argv[5]) == "resumed", o.gapMs);
    }
    return Usage();
}
