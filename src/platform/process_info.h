#pragma once

// What the program learns about its own process from the platform.

#include <string>

// Full path of the running executable (Windows: GetModuleFileNameA into 1024 bytes;
// Linux: /proc/self/exe). Empty when it cannot be had.
std::string ExecutablePath();

// The program's words, word 0 first, as one block released with FreeArgumentVector
// (host/command_line.h). Windows splits its own command line (GetCommandLineA); Linux
// takes argv as the shell split it. nullptr when the block cannot be allocated.
char** ProgramWords(int argc, char** argv, int* count);

// True when the process was started with a hidden window (Windows: the show-window
// field of the start-up information is 0), which is how the service manager starts it.
// Linux has no such start: always false.
bool StartedHidden();

// Unbuffered write to standard error (descriptor 2).
void WriteStandardError(const char* text);

// Windows: a message box with an OK button. Linux: the caption and text on standard error.
void ShowErrorMessage(const char* text, const char* caption);
