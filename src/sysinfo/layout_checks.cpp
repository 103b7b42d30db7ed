// Compile-time checks of the register image: the masters read it as bytes. The register
// rows are checked where they are written (register_schema.h).

#include <cstddef>
#include <cstdint>

#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"

namespace {

// Four areas of 65536 addresses, back to back.
static_assert(offsetof(RegisterImageAreas, coils) == 0);
static_assert(offsetof(RegisterImageAreas, discreteInputs) == kAreaAddresses);
static_assert(offsetof(RegisterImageAreas, inputRegisters) == 2 * kAreaAddresses);
static_assert(offsetof(RegisterImageAreas, holdingRegisters) == 4 * kAreaAddresses);
static_assert(sizeof(RegisterImageAreas) == 6 * kAreaAddresses);
// A bit read of up to 250 bytes (2000 bits) starting at the last address, plus the one
// byte a shifted read looks ahead, stays inside the area.
static_assert(kAreaAddresses / 8 + 250 + 1 <= sizeof(RegisterImageAreas::coils));

// The sample count is a 32-bit pair of registers, low half first.
static_assert(reg::kSampleCount % 2 == 0);

}  // namespace
