#pragma once

// What the program learns about its own process from the platform.

#include <string>

// Full path of the running executable (Windows: GetModuleFileNameA into 1024 bytes;
// Linux: /proc/self/exe, up to 4095 bytes). Empty when it cannot be had whole.
std::string ExecutablePath();

// The executable's folder with its trailing separator; empty when the path is unknown.
std::string ExecutableFolder();

// path made absolute against the current folder (an absolute path stays as it is; an
// empty one stays empty). Windows: GetFullPathNameA; Linux: the current folder in front.
// Empty when the current folder cannot be had.
std::string AbsolutePath(const std::string& path);

// The process's command line as one text, for the program to split itself (Windows:
// GetCommandLineA). nullptr where the system hands over words already split (Linux:
// argv as the shell split it).
const char* ProcessCommandLine();

// True when the process was started with a hidden window (Windows: the show-window
// field of the start-up information is 0), which is how the service manager starts it.
// Linux has no such start: always false.
bool StartedHidden();

// Ends the process at once with code, after standard output is flushed: no static object
// is destroyed under the server's threads, which still run (Windows: ExitProcess;
// Linux: _exit).
[[noreturn]] void EndProcess(int code);

// Unbuffered write to standard error (descriptor 2).
void WriteStandardError(const char* text);

// Windows: a message box with an OK button. Linux: the caption and text on standard error.
void ShowErrorMessage(const char* text, const char* caption);

// From now on, sleeps of the calling thread and of every thread it starts afterwards end
// when they are due, not up to 50 us later as the system may let a sleep run on to share
// its wake-up with other timers (Linux: a timer slack of 1 ns, which new threads
// inherit; Windows has no such setting: nothing to do). The reply pause is one
// such sleep per request of a master that sends back to back.
void UseTimelySleeps();
