#include "server/sampler_wiring.h"

#include <mutex>

#include "sysinfo/register_map.h"

SamplerOutputs RegisterImageOutputs(DataImage& image) {
    return SamplerOutputs{[&image](std::uint32_t sampleCount) {
        std::lock_guard<RankedMutex> hold(image.lock);
        SetHoldingDouble(image.areas, reg::kSampleCount, sampleCount);
    }};
}
