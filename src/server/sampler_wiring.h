#pragma once

// Where the sampler's sample count is published: registers 8-9 of the server's image,
// both written under the image's lock.

#include "measure/sampler.h"
#include "sysinfo/register_image.h"

// image must outlive the sampler thread.
SamplerOutputs RegisterImageOutputs(DataImage& image);
