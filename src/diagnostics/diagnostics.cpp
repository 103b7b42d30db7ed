#include "diagnostics/diagnostics.h"

#include <cstdio>
#include <cstring>

#include "platform/debug_screen.h"
#include "platform/local_time.h"

namespace {

// Set at start-up, before any thread that logs runs.
struct LogFile {
    char path[kLogPathSize] = {};
    bool used = false;
};

LogFile Log;

}  // namespace

bool SetLogPath(const char* path) {
    std::size_t length = std::strlen(path);
    if (length >= sizeof(Log.path)) return false;
    std::memcpy(Log.path, path, length + 1);
    return true;
}

const char* LogPathText() { return Log.path; }

void UseLogFile(bool use) { Log.used = use; }

const char* LogFileInUse() { return Log.used ? Log.path : nullptr; }

int DebugMessage(const char* format, ...) {
    char text[kTraceBufferSize];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return SendToDebugScreen(text);
}

int FormatLogLine(char (&line)[kLogLineSize], const std::tm& when, const char* format,
                  std::va_list args) {
    std::size_t stampLength = std::strftime(line, sizeof(line), "%m/%d/%y-%H:%M:%S ", &when);
    std::vsnprintf(line + stampLength, sizeof(line) - stampLength, format, args);
    return static_cast<int>(std::strlen(line));
}

int WriteLog(const char* format, ...) {
    std::tm now{};
    ToLocalTm(std::time(nullptr), now);

    char line[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    int length = FormatLogLine(line, now, format, args);
    va_end(args);

    if (const char* path = LogFileInUse()) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", line);
            std::fclose(file);
        }
    }
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
    return length;
}
