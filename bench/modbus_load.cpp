// Load generator: N concurrent Modbus TCP masters (libmodbus) sending requests back to
// back for a fixed time. All masters connect first (a server that accepts slowly makes
// late masters retry); the timed run starts once every master is connected, or after
// 20 s with those that are. Prints one line of figures: requests, requests per second,
// latency p50 and p99 in microseconds, errors, masters connected and connect retries.
//
//   modbus_load HOST PORT MASTERS SECONDS MODE
//   MODE: read10 | read125 | mix   (mix: 3 reads of 10 registers, then a write of 10)
#include <modbus/modbus.h>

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

namespace {

using Clock = std::chrono::steady_clock;

struct MasterResult {
    std::vector<double> latenciesUs;
    long errors = 0;
    long connectRetries = 0;
    bool connected = false;
};

// Connects, retrying until the deadline: a full accept backlog drops connects.
bool ConnectWithRetries(modbus_t* ctx, Clock::time_point deadline, MasterResult& out) {
    while (modbus_connect(ctx) != 0) {
        if (Clock::now() >= deadline) return false;
        out.connectRetries++;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void RunMaster(const char* host, int port, double seconds, const std::string& mode,
               std::latch& allConnected, MasterResult& out) {
    modbus_t* ctx = modbus_new_tcp(host, port);
    if (ctx != nullptr) {
        modbus_set_response_timeout(ctx, 2, 0);  // also the connect time-out
        out.connected = ConnectWithRetries(ctx, Clock::now() + std::chrono::seconds(20), out);
    }
    allConnected.arrive_and_wait();
    if (!out.connected) {
        out.errors++;
        if (ctx) modbus_free(ctx);
        return;
    }
    std::uint16_t regs[125];
    std::uint16_t values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (long n = 0; Clock::now() < end; ++n) {
        auto t0 = Clock::now();
        int rc;
        if (mode == "read125") {
            rc = modbus_read_registers(ctx, 0, 125, regs);
        } else if (mode == "mix" && n % 4 == 3) {
            rc = modbus_write_registers(ctx, 500, 10, values);
        } else {
            rc = modbus_read_registers(ctx, 0, 10, regs);
        }
        auto t1 = Clock::now();
        if (rc < 0) {
            out.errors++;
            // A broken connection is re-made so the run goes on.
            modbus_close(ctx);
            if (modbus_connect(ctx) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        out.latenciesUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s HOST PORT MASTERS SECONDS read10|read125|mix\n", argv[0]);
        return 2;
    }
    const char* host = argv[1];
    int port = std::atoi(argv[2]);
    int masters = std::max(1, std::atoi(argv[3]));
    double seconds = std::atof(argv[4]);
    std::string mode = argv[5];

    std::vector<MasterResult> results(static_cast<std::size_t>(masters));
    std::vector<std::thread> threads;
    std::latch allConnected(masters + 1);
    for (int i = 0; i < masters; ++i) {
        threads.emplace_back(RunMaster, host, port, seconds, mode, std::ref(allConnected),
                             std::ref(results[i]));
    }
    allConnected.arrive_and_wait();
    auto t0 = Clock::now();
    for (auto& t : threads) t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();

    std::vector<double> all;
    long errors = 0, retries = 0;
    int connected = 0;
    for (auto& r : results) {
        all.insert(all.end(), r.latenciesUs.begin(), r.latenciesUs.end());
        errors += r.errors;
        retries += r.connectRetries;
        connected += r.connected ? 1 : 0;
    }
    std::size_t count = all.size();
    double p50 = Percentile(all, 0.50);
    double p99 = Percentile(all, 0.99);
    std::printf("requests=%zu rps=%.0f p50_us=%.0f p99_us=%.0f errors=%ld connected=%d connect_retries=%ld\n",
                count, static_cast<double>(count) / elapsed, p50, p99, errors, connected, retries);
    return 0;
}
