#include "diagnostics/diagnostics.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diagnostics/operator_event.h"
#include "platform/debug_screen.h"
#include "platform/line_append.h"
#include "platform/local_time.h"
#include "platform/process_info.h"

namespace {

// Set at start-up, before any thread that logs runs. failing: the latest line could not
// be written whole (said once on standard error); lost: the lines lost since.
struct LogFile {
    char path[kLogPathSize] = {};
    bool used = false;
    std::atomic<bool> failing{false};
    std::atomic<unsigned> lost{0};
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
    Log.failing.store(false);
    Log.lost.store(0);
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

// Appends line to the log file while one is in use. A line that cannot be written (no
// such folder, a full disk) is said once on standard error, and again once lines are
// written again, with how many were lost.
void AppendToLogFile(const char* line) {
    const char* path = LogFileInUse();
    if (path == nullptr) return;
    char text[kLogPathSize + 160];
    if (AppendLine(path, line) != 0) {
        Log.lost.fetch_add(1);
        if (Log.failing.exchange(true)) return;
        std::snprintf(text, sizeof(text), "cannot write the log file %s: its lines are lost until it can\n", path);
        WriteStandardError(text);
        return;
    }
    if (!Log.failing.exchange(false)) return;
    std::snprintf(text, sizeof(text), "the log file %s is written again; %u line(s) were lost\n", path,
                  Log.lost.exchange(0));
    WriteStandardError(text);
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

namespace {

// The operator's line to standard error, at its priority under the journal, and the
// stamped line to the log file.
void WriteOperatorLine(EventPriority priority, const char* format, std::va_list args) {
    char text[kLogLineSize];
    std::vsnprintf(text, sizeof(text), format, args);
    WriteOperatorText(priority, text);
    WriteLogFileOnly("%s", text);
}

}  // namespace

void WriteError(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    WriteOperatorLine(EventPriority::kFailure, format, args);
    va_end(args);
}

void WriteWarning(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    WriteOperatorLine(EventPriority::kWarning, format, args);
    va_end(args);
}

int WriteLog(const char* format, ...) {
    char line[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    int length = StampedLine(line, format, args);
    va_end(args);

    AppendToLogFile(line);
    WriteJournalLine(EventPriority::kInfo, line);
    if (LogLinesToStandardOutput()) {
        std::fprintf(stdout, "%s\n", line);
        std::fflush(stdout);
    }
    return length;
}
