// Cost of the sampler thread on this machine: the time one sample takes (processor
// load plus both rates of every adapter), back to back and, as the thread takes them,
// one a second (caches cold), each part in processor time of the thread; and the
// processor time the running thread uses over some seconds at its production timing.
//
// Usage: sampler_bench [samples] [idle-seconds]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <time.h>
#include <thread>
#include <vector>

#include "measure/sampler.h"
#include "server/sampler_wiring.h"

namespace {
double SampleCostMicros(int samples, int& adapters) {
    CCpuUsage cpu;
    std::vector<InterfaceMeter> meters;
    for (int k = 0; k < kMaxAdapters; ++k) meters.emplace_back();
    adapters = EnumerateAdapters(meters);
    for (int k = 0; k < adapters; ++k) meters[k].Seed();

    volatile double sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) {
        double total = cpu.GetCpuUsage();
        for (int k = 0; k < adapters; ++k) {
            InterfaceMeter::Rates rates = meters[k].GetRates();
            total += AdapterLoadPercent(rates.in, rates.out, meters[k].LinkSpeed());
        }
        sink = total;
    }
    (void)sink;
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / samples;
}

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Processor time of each part of a sample taken once a second, as the thread does.
void SpacedSampleCost(int seconds) {
    CCpuUsage cpu;
    std::vector<InterfaceMeter> meters;
    for (int k = 0; k < kMaxAdapters; ++k) meters.emplace_back();
    int adapters = EnumerateAdapters(meters);
    for (int k = 0; k < adapters; ++k) meters[k].Seed();
    double cpuPart = 0, netPart = 0;
    volatile double sink = 0;
    for (int i = 0; i < seconds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double t0 = ThreadCpuMicros();
        double total = cpu.GetCpuUsage();
        double t1 = ThreadCpuMicros();
        for (int k = 0; k < adapters; ++k) {
            InterfaceMeter::Rates rates = meters[k].GetRates();
            total += AdapterLoadPercent(rates.in, rates.out, meters[k].LinkSpeed());
        }
        double t2 = ThreadCpuMicros();
        sink = total;
        cpuPart += t1 - t0;
        netPart += t2 - t1;
    }
    (void)sink;
    std::printf("one sample a second, processor time: processor load %.1f us, %d adapters %.1f us (mean of %d)\n",
                cpuPart / seconds, adapters, netPart / seconds, seconds);
}

// Processor time of the whole process while only the sampler thread works.
double IdleCpuPercent(int seconds) {
    SamplerFigures figures;  // the thread is stopped before this returns
    static DataImage image;  // where the sampler publishes its count; outlives the thread
    SamplerSetup setup;
    setup.outputs = RegisterImageOutputs(image);
    setup.figures = &figures;
    StartSampler(setup);
    while (figures.state != kSamplerRunning) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::clock_t cpuStart = std::clock();
    auto wallStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallStart;
    figures.state = kSamplerStopRequested;
    while (figures.state != kSamplerStopped) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cpu / wall.count() * 100.0;
}
}  // namespace

int main(int argc, char** argv) {
    int samples = argc > 1 ? std::atoi(argv[1]) : 2000;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    if (samples < 1 || seconds < 1) {
        std::fprintf(stderr, "usage: sampler_bench [samples] [idle-seconds]\n");
        return 2;
    }
    int adapters = 0;
    double micros = SampleCostMicros(samples, adapters);
    std::printf("one sample (cpu load + %d adapters): %.1f us (mean of %d)\n", adapters, micros,
                samples);
    SpacedSampleCost(seconds);
    std::printf("sampler thread over %d s: %.4f %% of one processor\n", seconds,
                IdleCpuPercent(seconds));
    return 0;
}
