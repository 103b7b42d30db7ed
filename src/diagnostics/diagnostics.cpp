#include "diagnostics/diagnostics.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/debug_screen.h"
#include "platform/local_time.h"
#include "platform/process_info.h"

namespace {

// Set at start-up, before any thread that logs runs.
struct LogFile {
    char path[kLogPathSize] = {};
    bool used = false;
};

LogFile Log;

// Whether the debug-screen viewer was open when we last looked. Traces are formatted and
// handed over only while it is; we look again at most once a second, so a viewer that
// opens starts receiving within about a second and a process without one pays next to
// nothing per trace.
struct ViewerPresence {
    std::atomic<bool> open{false};
    std::atomic<std::int64_t> nextLook{0};  // steady clock, milliseconds
};
constexpr std::int64_t kLookIntervalMs = 1000;

ViewerPresence Viewer;

bool ViewerMayBeOpen() {
    std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::int64_t next = Viewer.nextLook.load(std::memory_order_relaxed);
    if (now >= next && Viewer.nextLook.compare_exchange_strong(next, now + kLookIntervalMs)) {
        Viewer.open.store(DebugScreenOpen());
    }
    return Viewer.open.load();
}

}  // namespace

void LookForDebugScreenNow() { Viewer.nextLook.store(0); }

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
    if (!ViewerMayBeOpen()) return 0;
    char text[kTraceBufferSize];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    int handedOver = SendToDebugScreen(text);
    // It closed: the next trace looks again (rather than take it for closed here, which
    // could undo the look of another thread that has just found a new viewer).
    if (handedOver == 0) Viewer.nextLook.store(0);
    return handedOver;
}

int FormatLogLine(char (&line)[kLogLineSize], const std::tm& when, const char* format,
                  std::va_list args) {
    std::size_t stampLength = std::strftime(line, sizeof(line), "%m/%d/%y-%H:%M:%S ", &when);
    std::vsnprintf(line + stampLength, sizeof(line) - stampLength, format, args);
    return static_cast<int>(std::strlen(line));
}

int FormatLogLineAt(char (&line)[kLogLineSize], std::int64_t unixSeconds, const char* format,
                    std::va_list args) {
    std::tm when{};
    if (ToLocalTm(unixSeconds, when)) return FormatLogLine(line, when, format, args);
    std::memcpy(line, kUnknownLogStamp, sizeof(kUnknownLogStamp));
    constexpr std::size_t kStampLength = sizeof(kUnknownLogStamp) - 1;
    std::vsnprintf(line + kStampLength, sizeof(line) - kStampLength, format, args);
    return static_cast<int>(std::strlen(line));
}

namespace {

// The time-stamped line of format and args.
int StampedLine(char (&line)[kLogLineSize], const char* format, std::va_list args) {
    return FormatLogLineAt(line, UnixTimeNow(), format, args);
}

// Appends line to the log file while one is in use; a file that cannot be opened is
// skipped without a message.
void AppendToLogFile(const char* line) {
    if (const char* path = LogFileInUse()) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", line);
            std::fclose(file);
        }
    }
}

// The stamped line to the log file alone, as WriteLog writes it there.
void WriteLogFileOnly(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);
void WriteLogFileOnly(const char* format, ...) {
    char line[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    StampedLine(line, format, args);
    va_end(args);
    AppendToLogFile(line);
}

}  // namespace

void WriteError(const char* format, ...) {
    char text[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    WriteStandardError(text);
    WriteStandardError("\n");
    WriteLogFileOnly("%s", text);
}

int WriteLog(const char* format, ...) {
    char line[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    int length = StampedLine(line, format, args);
    va_end(args);

    AppendToLogFile(line);
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
    return length;
}
