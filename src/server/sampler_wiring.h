#pragma once

// Where the sampler's beat and sample count are published: holding register 1 (the
// heartbeat) and registers 8-9 (the samples taken), each written with one store.

#include "measure/sampler.h"

SamplerOutputs RegisterImageOutputs();
