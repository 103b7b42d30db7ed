#include "server/sampler_wiring.h"

#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"

namespace {

void BeatHeartbeat() {
    SetHolding(reg::kHeartbeat, static_cast<std::uint16_t>(GetHolding(reg::kHeartbeat) + 1));
}

void PublishSampleCount(std::uint32_t sampleCount) { SetHoldingDouble(reg::kSampleCount, sampleCount); }

}  // namespace

SamplerOutputs RegisterImageOutputs() { return SamplerOutputs{BeatHeartbeat, PublishSampleCount}; }
