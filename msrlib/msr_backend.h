#pragma once

// What the exports need from the register source; one implementation per build:
// the Linux register device, no driver (Windows), or chosen values (test builds).

#include <cstdint>

// InitializeOls: 1 when the library is initialised.
int BackendInitialize();
void BackendDeinitialize();
std::uint32_t BackendStatus();
bool BackendHasMsr();
// Reads register index on the lowest processor of mask; mask 0 means the processor
// the caller runs on.
bool BackendReadMsr(std::uint32_t index, std::uintptr_t mask, std::uint32_t* low,
                    std::uint32_t* high);

// Runs work with the calling thread held to the processors of mask, then restores the
// thread's affinity. False (work not run) when the mask names no usable processor.
bool RunOnProcessors(std::uintptr_t mask, void (*work)(void*), void* context);
