#include "platform/process_info.h"

#include <unistd.h>

#include <cstring>

#include "host/command_line.h"

std::string ExecutablePath() {
    char path[1024];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return std::string();
    return std::string(path, static_cast<std::size_t>(n));
}

char** ProgramWords(int argc, char** argv, int* count) { return CopyWords(argc, argv, count); }

bool StartedHidden() { return false; }

void WriteStandardError(const char* text) {
    ssize_t written = write(2, text, std::strlen(text));
    (void)written;  // nothing to do when standard error is gone
}

void ShowErrorMessage(const char* text, const char* caption) {
    WriteStandardError(caption);
    WriteStandardError(": ");
    WriteStandardError(text);
    WriteStandardError("\n");
}
