// Load generator: N concurrent Modbus TCP masters (libmodbus). All masters connect first
// (a server that accepts slowly makes late masters retry) and have one request answered,
// untimed: a connection waiting in the server's accept queue is already connected for the
// master, and its first reply would otherwise carry the wait for the accept. The timed
// run starts once every master is connected and answered, or after 20 s with those that
// are (connected= counts them). Prints one line of figures: requests answered, requests
// per second, latency p50 and p99 in microseconds, errors, masters connected, connect
// retries, late sends and the measured time.
//
//   modbus_load HOST PORT MASTERS SECONDS MODE [--interval-ms MS] [--server-pid PID]...
//   MODE: read10 | read125 | mix   (mix: 3 reads of 10 registers, then a write of 10)
//
// Without --interval-ms every master sends its next request as soon as it has the reply
// (back to back). With it, masters poll as SCADA masters do: each sends its next request
// MS after it sent the previous one, not MS after the reply. The sends of one master
// are on a grid of MS from its own start, and the masters' starts are spread evenly over
// the first MS. A reply that comes back after the next send was due makes that send late:
// it goes at once when the reply is in, the grid moves to that moment (no catch-up
// burst), and it is counted as late=. Latency is always from the moment a request
// actually went to its reply.
//
// With --server-pid the server's processor time (all its threads) is read when the timed
// run starts and again when the last master has its last reply, before any master
// disconnects, so connecting and disconnecting are not counted:
// server_cpu_us= (nanosecond clock) and server_cpu_ticks= (utime + stime of /proc/PID/stat).
// A second --server-pid (a helper process of the server, such as Wine's wineserver) is
// read over the same span and printed as cpu_us_PID=.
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

#include "process_cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

struct MasterResult {
    std::vector<double> latenciesUs;
    long errors = 0;
    long connectRetries = 0;
    long late = 0;
    bool connected = false;
};

struct RunPlan {
    const char* host = nullptr;
    int port = 0;
    int masters = 1;
    double seconds = 0;
    std::string mode;
    std::chrono::microseconds interval{0};  // zero: back to back
};

// Where the masters meet: all connected, the go for the timed run (given once the
// server's processor time is read), all done with their last request (the figures are
// taken), and the go to disconnect.
struct Gates {
    explicit Gates(int masters) : connected(masters + 1), finished(masters + 1) {}
    std::latch connected;
    std::latch start{1};
    std::latch finished;
    std::latch disconnect{1};
    Clock::time_point startTime;  // written before `start` opens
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

int SendOne(modbus_t* ctx, const std::string& mode, long n) {
    static thread_local std::uint16_t regs[125];
    static const std::uint16_t values[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    if (mode == "read125") return modbus_read_registers(ctx, 0, 125, regs);
    if (mode == "mix" && n % 4 == 3) return modbus_write_registers(ctx, 500, 10, values);
    return modbus_read_registers(ctx, 0, 10, regs);
}

// Connects and has one request answered. The reply may wait for the server to accept
// (32 masters wait up to some 2 s for ours), so it gets 10 s; a connection that still
// gets none is made again, until the deadline.
bool ConnectAndWarmUp(modbus_t* ctx, const std::string& mode, Clock::time_point deadline,
                      MasterResult& out) {
    for (;;) {
        if (!ConnectWithRetries(ctx, deadline, out)) return false;
        modbus_set_response_timeout(ctx, 10, 0);
        int rc = SendOne(ctx, mode, 0);
        modbus_set_response_timeout(ctx, 2, 0);
        if (rc >= 0) return true;
        modbus_close(ctx);
        if (Clock::now() >= deadline) return false;
        out.connectRetries++;
    }
}

void RunMaster(const RunPlan& plan, int index, Gates& gates, MasterResult& out) {
    modbus_t* ctx = modbus_new_tcp(plan.host, plan.port);
    if (ctx != nullptr) {
        modbus_set_response_timeout(ctx, 2, 0);  // also the connect time-out
        out.connected = ConnectAndWarmUp(ctx, plan.mode, Clock::now() + std::chrono::seconds(20), out);
    }
    gates.connected.count_down();
    gates.start.wait();
    if (!out.connected) {
        out.errors++;
        if (ctx) modbus_free(ctx);
        gates.finished.arrive_and_wait();
        return;
    }
    const bool paced = plan.interval.count() > 0;
    const auto end = gates.startTime + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(plan.seconds));
    out.latenciesUs.reserve(paced ? static_cast<std::size_t>(plan.seconds * 1e6 /
                                                             static_cast<double>(plan.interval.count())) + 16
                                  : 65536);
    Clock::time_point due = gates.startTime + plan.interval * index / plan.masters;
    for (long n = 0;; ++n) {
        if (paced) {
            if (due >= end) break;
            std::this_thread::sleep_until(due);
        } else if (Clock::now() >= end) {
            break;
        }
        auto t0 = Clock::now();
        int rc = SendOne(ctx, plan.mode, n);
        auto t1 = Clock::now();
        if (paced) {
            due += plan.interval;
            if (t1 > due) {  // the reply came after the next send was due
                out.late++;
                due = t1;
            }
        }
        if (rc < 0) {
            out.errors++;
            // A broken connection is re-made so the run goes on.
            modbus_close(ctx);
            if (modbus_connect(ctx) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        out.latenciesUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    gates.finished.arrive_and_wait();
    gates.disconnect.wait();
    modbus_close(ctx);
    modbus_free(ctx);
}

double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    std::size_t k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s HOST PORT MASTERS SECONDS read10|read125|mix [--interval-ms MS] "
                 "[--server-pid PID]\n",
                 self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) return Usage(argv[0]);
    RunPlan plan;
    plan.host = argv[1];
    plan.port = std::atoi(argv[2]);
    plan.masters = std::max(1, std::atoi(argv[3]));
    plan.seconds = std::atof(argv[4]);
    plan.mode = argv[5];
    std::vector<pid_t> serverPids;
    for (int i = 6; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--interval-ms" && i + 1 < argc) {
            plan.interval = std::chrono::microseconds(
                static_cast<long long>(std::atof(argv[++i]) * 1000.0));
        } else if (opt == "--server-pid" && i + 1 < argc) {
            serverPids.push_back(static_cast<pid_t>(std::atol(argv[++i])));
        } else {
            return Usage(argv[0]);
        }
    }

    std::vector<MasterResult> results(static_cast<std::size_t>(plan.masters));
    std::vector<std::thread> threads;
    Gates gates(plan.masters);
    for (int i = 0; i < plan.masters; ++i) {
        threads.emplace_back(RunMaster, std::cref(plan), i, std::ref(gates), std::ref(results[i]));
    }
    gates.connected.arrive_and_wait();
    std::vector<ProcessCpu> cpu0, cpu1;
    for (pid_t pid : serverPids) cpu0.push_back(ReadProcessCpu(pid));
    gates.startTime = Clock::now();  // before the gate opens, so every master sees it
    gates.start.count_down();
    gates.finished.arrive_and_wait();
    double elapsed = std::chrono::duration<double>(Clock::now() - gates.startTime).count();
    for (pid_t pid : serverPids) cpu1.push_back(ReadProcessCpu(pid));
    gates.disconnect.count_down();
    for (auto& t : threads) t.join();

    std::vector<double> all;
    long errors = 0, retries = 0, late = 0;
    int connected = 0;
    for (auto& r : results) {
        all.insert(all.end(), r.latenciesUs.begin(), r.latenciesUs.end());
        errors += r.errors;
        retries += r.connectRetries;
        late += r.late;
        connected += r.connected ? 1 : 0;
    }
    std::size_t count = all.size();
    double p50 = Percentile(all, 0.50);
    double p99 = Percentile(all, 0.99);
    std::printf("requests=%zu rps=%.0f p50_us=%.0f p99_us=%.0f errors=%ld connected=%d "
                "connect_retries=%ld late=%ld elapsed_s=%.3f",
                count, static_cast<double>(count) / elapsed, p50, p99, errors, connected, retries,
                late, elapsed);
    for (std::size_t i = 0; i < serverPids.size(); ++i) {
        bool ok = cpu0[i].ok && cpu1[i].ok;
        double us = static_cast<double>(cpu1[i].ns - cpu0[i].ns) / 1000.0;
        if (i == 0 && ok) {
            std::printf(" server_cpu_us=%.0f server_cpu_ticks=%lld", us, cpu1[i].ticks - cpu0[i].ticks);
        } else if (i == 0) {
            std::printf(" server_cpu_us=- server_cpu_ticks=-");
        } else if (ok) {
            std::printf(" cpu_us_%d=%.0f", static_cast<int>(serverPids[i]), us);
        } else {
            std::printf(" cpu_us_%d=-", static_cast<int>(serverPids[i]));
        }
    }
    std::printf("\n");
    return 0;
}
