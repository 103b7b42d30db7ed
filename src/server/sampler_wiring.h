#pragma once

// Where the sampler's sample count is published: registers 8-9, written with one
// store.

#include "measure/sampler.h"

SamplerOutputs RegisterImageOutputs();
