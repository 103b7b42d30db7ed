#pragma once

// Receives trace texts handed over by DebugMessage and passes each, as the text up to
// its first zero byte, to onText. Returns only when the viewer cannot be opened (another
// viewer is open, or the window or socket cannot be created): a non-zero code.
int RunDebugScreenViewer(void (*onText)(const char* text));
