#pragma once

// Hand-over of trace texts to the debug-screen viewer, a separate program.
// Windows: the viewer is a window of class "debugWClass" titled "Debug Screen" that
// receives WM_USER with our process id and a 1024-byte page-file section.
// Linux: the viewer binds an abstract Unix datagram socket and receives the same
// 1024-byte block as one datagram.

#include <cstddef>

constexpr std::size_t kDebugScreenBlockSize = 1024;
constexpr const char kDebugScreenClass[] = "debugWClass";
constexpr const char kDebugScreenTitle[] = "Debug Screen";
// Abstract socket name (no file system entry) used by the Linux viewer.
constexpr const char kDebugScreenSocketName[] = "TESKMod Debug Screen";

// Whether a viewer is open right now (Windows: its window exists; Linux: its socket is
// bound). A few system calls: callers ask now and then, not for every text.
bool DebugScreenOpen();

// Copies at most 1023 characters of text into a zeroed 1024-byte block and hands it to
// the viewer. Returns 0 when no viewer is open (the text is dropped), otherwise 1,
// also when the hand-over itself failed.
int SendToDebugScreen(const char* text);
