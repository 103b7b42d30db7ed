#include "server/sampler_wiring.h"

#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"

namespace {

void PublishSampleCount(std::uint32_t sampleCount) { SetHoldingDouble(reg::kSampleCount, sampleCount); }

}  // namespace

SamplerOutputs RegisterImageOutputs() { return SamplerOutputs{PublishSampleCount}; }
