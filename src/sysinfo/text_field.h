#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sysinfo/register_image.h"

// Writes text into the image's holding-register field of `registers` registers starting at
// `first`: two characters per register, the first in the high byte, then zero bytes up
// to the end of the field. At most 2 * registers characters are taken, so a text that
// fills the field exactly has no zero byte and a longer one is cut. nullptr counts as
// the empty text.
void WriteTextField(RegisterImageAreas& image, std::uint32_t first, std::uint32_t registers, const char* text);
// The same into another register area (the input registers of the extended figures).
void WriteTextField(std::uint16_t (&area)[kAreaAddresses], std::uint32_t first, std::uint32_t registers,
                    const char* text);

// The text that registers hold as WriteTextField writes it: two characters per register,
// high byte first, up to the first zero byte (all of them when there is none). Device
// identification, the metrics page and the status tool read the published texts so.
std::string ReadTextField(std::span<const std::uint16_t> registers);

// The text of the image's field of `registers` registers starting at `first` (none past
// the end of the holding registers).
std::string ReadTextField(const RegisterImageAreas& image, std::uint32_t first, std::uint32_t registers);
