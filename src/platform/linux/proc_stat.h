#pragma once

// /proc/stat turned into the performance-data block that the CPU usage meter walks.

#include <cstddef>
#include <cstdint>
#include <string>

// Processor times in 100-ns units, averaged over the processors: the idle time (idle
// plus I/O wait) and the elapsed time (the sum of all states), the latter serving as
// the block's time stamp.
struct ProcessorTimes {
    std::int64_t idle100ns;
    std::int64_t elapsed100ns;
};

// The times of a /proc/stat text; clockTicks is the kernel's tick rate (USER_HZ). False
// when its "cpu" lines cannot be read.
bool ParseProcessorTimes(const std::string& text, long clockTicks, ProcessorTimes& times);

// Reads root + "proc/stat" as ParseProcessorTimes does; false also without the file.
bool ReadProcessorTimes(const std::string& root, long clockTicks, ProcessorTimes& times);

constexpr std::uint32_t kProcessorObjectIndex = 238;
constexpr std::uint32_t kProcessorTimeCounterIndex = 6;
constexpr std::size_t kProcessorBlockSize = 248;

// Writes a block with the Processor object, one "_Total" instance and its processor
// time counter holding the idle time. Returns the block's size; nothing is written
// when it exceeds capacity.
std::size_t BuildProcessorBlock(const ProcessorTimes& times, std::uint8_t* buffer,
                                std::size_t capacity);
