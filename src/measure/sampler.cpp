#include "measure/sampler.h"

#include <cstdio>
#include <string>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "platform/detached_thread.h"

void BindInterface(const char* description, InterfaceMeter& meter) {
    std::vector<InterfaceTableRow> rows;
    if (!meter.Source().readTable(rows)) return;
    for (const InterfaceTableRow& row : rows) {
        if (row.description == description) meter.SetInterfaceIndex(row.index);
    }
}

int EnumerateAdapters(std::vector<InterfaceMeter>& table, char (*names)[kAdapterNameSize]) {
    if (table.empty()) return 0;
    std::vector<std::string> descriptions;
    switch (table.front().Source().listAdapters(descriptions)) {
        case AdapterListResult::kOutOfMemory:
            return -1;
        case AdapterListResult::kReadFailed:
            return 0;
        case AdapterListResult::kListed:
            break;
    }
    std::size_t count = descriptions.size() < table.size() ? descriptions.size() : table.size();
    for (std::size_t k = 0; k < count; ++k) {
        BindInterface(descriptions[k].c_str(), table[k]);
        if (names != nullptr) {
            std::snprintf(names[k], kAdapterNameSize, "%s", descriptions[k].c_str());
        }
        DebugMessage("\r\n Adapter %d: %s (interface %u)", static_cast<int>(k),
                     descriptions[k].c_str(), table[k].InterfaceIndex());
    }
    return static_cast<int>(count);
}

double AdapterLoadPercent(std::uint64_t inRate, std::uint64_t outRate, std::uint64_t linkSpeed) {
    if (linkSpeed == 0) return 0.0;
    return (static_cast<double>(inRate) * 8 + static_cast<double>(outRate) * 8) /
           static_cast<double>(linkSpeed) * 100;
}

namespace {
void TakeSample(const SamplerSetup& setup, std::uint32_t sampleCount, CCpuUsage& cpu,
                std::vector<InterfaceMeter>& meters, int adapters) {
    SamplerFigures& figures = *setup.figures;
    if (setup.outputs.counted != nullptr) setup.outputs.counted(sampleCount);
    figures.cpuLoad = cpu.GetCpuUsage();
    bool allRead = adapters > 0;
    for (int k = 0; k < adapters; ++k) {
        InterfaceMeter::Rates rates = meters[k].GetRates();
        figures.adapterInRate[k] = rates.in;
        figures.adapterOutRate[k] = rates.out;
        figures.adapterLoad[k] = AdapterLoadPercent(rates.in, rates.out, meters[k].LinkSpeed());
        allRead = allRead && rates.read;
    }
    if (setup.ages == nullptr) return;
    if (cpu.LastRead()) setup.ages->Good(FigureSource::kProcessorLoad);
    if (allRead) setup.ages->Good(FigureSource::kNetwork);
}

// The volume pass of this sample: the one begun a sample ago is collected, and every
// volumeEvery samples (from the first) one begins.
void KeepVolumes(const SamplerSetup& setup, VolumeMeter& meter, std::uint32_t sampleCount,
                 SamplerClock::time_point& began) {
    const SamplerTiming& timing = setup.timing;
    if (meter.Pending()) meter.Collect(*setup.volumes, began + timing.volumeDeadline, setup.ages);
    const std::uint32_t every = timing.volumeEvery > 0 ? static_cast<std::uint32_t>(timing.volumeEvery) : 1;
    if ((sampleCount - 1) % every != 0) return;
    began = SamplerClock::now();
    meter.Begin(*setup.volumes);
}
}  // namespace

void SamplerSleepUntil(SamplerClock::time_point when) { std::this_thread::sleep_until(when); }

int QvPLC_Thread(const SamplerSetup& setup) {
    SamplerFigures& figures = *setup.figures;
    CCpuUsage cpu(*setup.cpu);
    std::vector<InterfaceMeter> meters;
    meters.reserve(kMaxAdapters);
    for (int k = 0; k < kMaxAdapters; ++k) meters.emplace_back(*setup.net);

    int adapters = EnumerateAdapters(meters, figures.adapterName);
    figures.adapterCount = adapters;
    for (int k = 0; k < adapters; ++k) {
        meters[k].Seed();
        figures.adapterLoad[k] = 0.0;
    }
    figures.state = kSamplerRunning;

    const SamplerTiming& timing = setup.timing;
    std::uint32_t samples = 0;
    VolumeMeter volumes(*setup.volumeSource);
    SamplerClock::time_point volumesBegan{};
    SamplerClock::time_point due = timing.now() + timing.period;
    for (;;) {
        {
            PulseWait sleeping(setup.pulse);
            timing.sleepUntil(due);
        }
        if (figures.state == kSamplerStopRequested) break;
        TakeSample(setup, ++samples, cpu, meters, adapters);
        if (setup.volumes != nullptr) KeepVolumes(setup, volumes, samples, volumesBegan);
        due += timing.period;
        const SamplerClock::time_point now = timing.now();
        if (due <= now) due = now + timing.period;
    }
    figures.state = kSamplerStopped;
    return 0;
}

bool StartSampler(const SamplerSetup& setup) {
    setup.figures->state = kSamplerCreated;
    return StartDetachedThread(nullptr, QvPLC_Thread, setup);
}
