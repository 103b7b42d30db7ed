#pragma once

// The extended figures ([SYSTEM] ExtendedFigures=1): uptime, the volumes the sampler
// keeps and how old each source's last good reading is, published in the input
// registers (register_schema.h, kInputRows) at every status refresh. Nothing here reads
// a disk: the volumes are the sampler's latest.

#include <cstdint>

#include "measure/reading_ages.h"
#include "measure/volume_meter.h"
#include "sysinfo/register_image.h"

// Where the refresh reads the extended figures; all required. The refresh marks the
// ages of its own sources (memory, package temperature, board monitor) in ages.
struct ExtendedSources {
    const VolumeTable* volumes;
    ReadingAges* ages;
    bool (*uptimeSeconds)(std::uint64_t& seconds);
};

// An age as its register holds it: 0xFFFF for never (-1), held at 65534.
std::uint16_t AgeRegister(std::int64_t seconds);

// Writes the whole input block (registers 0 to reg::kInputBlockEnd - 1): layout version,
// uptime, the volumes in their slots (slots past them zero), the ages. The caller holds
// the image's lock.
void PublishExtendedFigures(RegisterImageAreas& image, const ExtendedSources& sources);

// Input-register access, as for the holding registers.
std::uint16_t GetInput(const RegisterImageAreas& image, std::uint32_t reg);
void SetInput(RegisterImageAreas& image, std::uint32_t reg, std::uint16_t value);
