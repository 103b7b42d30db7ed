#pragma once

// Linked into every Windows program and library (cmake/windows_runtime.cmake).
//
// The MinGW thread runtime, linked statically, takes the deadlines of its timed waits
// (condition variables, sleeps, timed locks) from GetTickCount64, which Windows XP
// lacks: imported directly, it would keep every program from loading there. The runtime
// calls through the import slot of that function; tick_count64.cpp defines the slot
// itself, so the linker takes it instead of kernel32's import. The slot starts at a
// resolver that binds kernel32's GetTickCount64 where the system has it, and otherwise
// the count below.

#include <windows.h>

namespace tesk_runtime {

// Milliseconds from the performance counter (Windows 2000 and later): steady and 64 bits
// wide like GetTickCount64, though with a start of its own.
ULONGLONG WINAPI TickCountFromPerformanceCounter();

}  // namespace tesk_runtime
