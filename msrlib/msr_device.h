#pragma once

// The Linux register device /dev/cpu/N/msr: register index i is the 8 bytes at
// offset i. Functions take the root folder so tests can use a fixture file.

#include <cstdint>
#include <string>

std::string MsrDevicePath(const std::string& root, unsigned cpu);

// Library status for a failed open of the device: kMsrStatusDriverNotLoaded when the
// device is missing (the msr kernel module is not loaded, or no such processor),
// kMsrStatusNotPermitted otherwise (no right to open it).
std::uint32_t StatusForOpenError(int error);

// kMsrStatusNoError when the device of processor 0 opens for reading, else as above.
std::uint32_t MsrDeviceStatus(const std::string& root);

// Reads one register of one processor. False when the device cannot be opened or the
// register cannot be read (the processor lacks it).
bool ReadMsrDevice(const std::string& root, unsigned cpu, std::uint32_t index,
                   std::uint32_t* low, std::uint32_t* high);
