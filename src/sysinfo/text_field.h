#pragma once

#include <cstdint>

#include "sysinfo/register_image.h"

// Writes text into the image's holding-register field of `registers` registers starting at
// `first`: two characters per register, the first in the high byte, then zero bytes up
// to the end of the field. At most 2 * registers characters are taken, so a text that
// fills the field exactly has no zero byte and a longer one is cut. nullptr counts as
// the empty text.
void WriteTextField(RegisterImageAreas& image, std::uint32_t first, std::uint32_t registers, const char* text);
