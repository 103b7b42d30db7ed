#pragma once

// The sampler thread: once a period (a second) it counts a sample and measures the
// processor load and the load of every network adapter for the status snapshot, and
// sleeps in between; nothing else wakes it. It is the only writer of the figures it is
// given and takes no lock for them: each figure is one atomic store. With volumes to
// keep it also runs their passes (VolumeMeter), storing them under the table's own lock. The count goes to the
// output it is given. (The heartbeat is no tick of this thread: see Heartbeat.)

#include <atomic>
#include <chrono>
#include <functional>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/cpu_usage.h"
#include "measure/interface_meter.h"
#include "platform/loop_pulse.h"
#include "measure/reading_ages.h"
#include "measure/volume_meter.h"

constexpr int kMaxAdapters = 32;
constexpr std::size_t kAdapterNameSize = 64;  // an adapter's description, cut to 63 characters

enum : int { kSamplerCreated = 0, kSamplerRunning = 1, kSamplerStopRequested = 2, kSamplerStopped = 3 };

// What the sampler thread publishes for the status snapshot, and its state.
struct SamplerFigures {
    // Adapters metered, 0 to 32; -1 when the adapter list could not be read for lack of
    // memory.
    std::atomic<int> adapterCount{0};
    // Load of adapter k in percent of its link speed; 0.0 until its first sample.
    std::atomic<double> adapterLoad[kMaxAdapters] = {};
    // Received and sent bytes per second of adapter k, as its meter smooths them; 0
    // until its first sample.
    std::atomic<std::uint64_t> adapterInRate[kMaxAdapters] = {};
    std::atomic<std::uint64_t> adapterOutRate[kMaxAdapters] = {};
    // Description of adapter k: written once, before adapterCount says it is there.
    char adapterName[kMaxAdapters][kAdapterNameSize] = {};
    // The latest processor load in percent.
    std::atomic<int> cpuLoad{0};
    // The thread's state; its owner sets kSamplerStopRequested to end it.
    std::atomic<int> state{kSamplerCreated};
};

using SamplerClock = std::chrono::steady_clock;

// Waits until the time given (std::this_thread::sleep_until).
void SamplerSleepUntil(SamplerClock::time_point when);

struct SamplerTiming {
    std::chrono::milliseconds period{1000};  // from one sample to the next
    // Where the thread reads the time and waits; tests give their own.
    SamplerClock::time_point (*now)() = SamplerClock::now;
    void (*sleepUntil)(SamplerClock::time_point) = SamplerSleepUntil;
    // With volumes to keep: a volume pass begins every volumeEvery samples and is
    // collected at the next sample, taking what came back within volumeDeadline of its
    // beginning (on the steady clock itself, whatever now reads).
    int volumeEvery = 5;
    std::chrono::milliseconds volumeDeadline{1000};
};

// What the sampler does with its count besides keeping its loads: the server publishes
// it in the register image.
struct SamplerOutputs {
    std::function<void(std::uint32_t sampleCount)> counted;  // every sample, before measuring
};

struct SamplerSetup {
    SamplerTiming timing;
    const NetSource* net = &kSystemNetSource;
    const CpuUsageSource* cpu = &kSystemCpuUsageSource;
    SamplerOutputs outputs;
    SamplerFigures* figures = nullptr;  // what the thread writes; required, outlives it
    LoopPulse* pulse = nullptr;  // marks its sleeps, for a watcher of its liveness; optional
    // The extended figures (nullptr: none): the volumes it keeps, where it reads them,
    // and where it marks its good readings (processor load, network meters, volumes).
    VolumeTable* volumes = nullptr;
    const VolumeSource* volumeSource = &kSystemVolumeSource;
    ReadingAges* ages = nullptr;
};

// Sets the meter's interface index to the last interface-table row whose description
// equals the adapter's (case counts). Without a match, or when the table cannot be
// read, the meter keeps its index (0, unbound, after construction).
void BindInterface(const char* description, InterfaceMeter& meter);

// Binds meter k to the k-th adapter of the system's list, for as many adapters as the
// table holds, and copies each adapter's description into names (when given); returns
// the number bound, 0 when the list cannot be read and -1 when memory ran out.
int EnumerateAdapters(std::vector<InterfaceMeter>& table,
                      char (*names)[kAdapterNameSize] = nullptr);

// ((in x 8 + out x 8) / speed) x 100, rates in bytes and the speed in bits per second;
// 0.0 for a speed of 0. Not capped.
double AdapterLoadPercent(std::uint64_t inRate, std::uint64_t outRate, std::uint64_t linkSpeed);

// The thread's body: waits a period, takes a sample, and so on, each sample one period
// after the one before (one period after the wait ended when the thread fell behind by
// more: no samples in a burst). Runs until the figures' state is set to
// kSamplerStopRequested, which it sees when its wait ends; then sets kSamplerStopped
// and returns 0.
int QvPLC_Thread(const SamplerSetup& setup);

// Sets the figures' state to kSamplerCreated and starts QvPLC_Thread detached. False
// when the thread could not be created.
bool StartSampler(const SamplerSetup& setup);
