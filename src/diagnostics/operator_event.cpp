#include "diagnostics/operator_event.h"

#include <algorithm>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "platform/detached_thread.h"
#include "platform/process_info.h"

namespace {

struct KindRow {
    EventKind kind;
    EventPriority priority;
    const char* name;  // for the count of lines held back
};

constexpr KindRow kKinds[] = {
    {EventKind::kFailure, EventPriority::kFailure, "failures"},
    {EventKind::kConnectionRefused, EventPriority::kWarning,
     "connections refused by the access list"},
    {EventKind::kTableFull, EventPriority::kWarning,
     "connections and discovery requests refused for a full table"},
    {EventKind::kDiscoveryRefused, EventPriority::kWarning,
     "discovery datagrams refused by the access list"},
    {EventKind::kOverBudget, EventPriority::kWarning,
     "discovery requests over their address's budget"},
    {EventKind::kTurnedAway, EventPriority::kWarning, "discovery senders turned away"},
    {EventKind::kJunkDropped, EventPriority::kWarning, "malformed or overlong input dropped"},
    {EventKind::kTlsRefused, EventPriority::kWarning, "TLS handshakes refused"},
    {EventKind::kRoleRefused, EventPriority::kWarning, "requests refused for their master's role"},
    {EventKind::kSettings, EventPriority::kWarning, "settings not taken as written"},
    {EventKind::kStartUp, EventPriority::kInfo, "start-up lines"},
    {EventKind::kSettingsRead, EventPriority::kInfo, "settings lines"},
    {EventKind::kMadeRoom, EventPriority::kInfo, "sessions closed to make room"},
    {EventKind::kDataCenter, EventPriority::kInfo, "data-center connections and attempts"},
};
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == static_cast<int>(EventKind::kCount),
              "one row per kind");

constexpr const KindRow& RowOf(EventKind kind) { return kKinds[static_cast<int>(kind)]; }

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Set at start-up before any thread that logs runs (UseJournal); the limiter and its
// sayer of the counts held back live as long as the process. Never destroyed: the sayer
// waits on its condition for ever, and a condition destroyed under a waiter at exit
// would hold the process's end (a start-up that fails would never exit).
struct Journal {
    std::atomic<bool> used{false};
    bool alsoOutput = true;
    std::mutex lock;  // a leaf: nothing is taken under it
    std::condition_variable heldBack;
    EventLimiter limiter;
    bool sayerRuns = false;
};
Journal& Out = *new Journal;

void SayHeldBack(EventKind kind, std::uint64_t count) {
    char text[kLogLineSize];
    std::snprintf(text, sizeof(text),
                  "%llu more line(s) held back: %s (at most %d in %lld s are said)",
                  static_cast<unsigned long long>(count), RowOf(kind).name, kEventLinesPerWindow,
                  static_cast<long long>(kEventWindowMs / 1000));
    WriteJournalLine(RowOf(kind).priority, text);
}

// Says each count held back once its window is over, so that the end of a flood is said
// even when no line of its kind follows.
int SayCountsHeldBack() {
    std::unique_lock<std::mutex> hold(Out.lock);
    for (;;) {
        std::int64_t end = Out.limiter.NextEnd();
        if (end < 0) {
            Out.heldBack.wait(hold);
            continue;
        }
        const std::int64_t now = NowMs();
        if (now < end) {
            Out.heldBack.wait_for(hold, std::chrono::milliseconds(end - now));
            continue;
        }
        for (const KindRow& row : kKinds) {
            std::uint64_t count = Out.limiter.TakeEnded(row.kind, now);
            if (count > 0) SayHeldBack(row.kind, count);
        }
    }
}

}  // namespace

EventPriority PriorityOf(EventKind kind) { return RowOf(kind).priority; }

void UseJournal(bool journal, bool sameAsOutput) {
    Out.alsoOutput = !(journal && sameAsOutput);
    Out.used.store(journal);
    std::lock_guard<std::mutex> hold(Out.lock);
    if (journal && !Out.sayerRuns) Out.sayerRuns = StartDetachedThread(nullptr, SayCountsHeldBack);
}

bool JournalInUse() { return Out.used.load(std::memory_order_relaxed); }

bool LogLinesToStandardOutput() { return Out.alsoOutput; }

void WriteJournalLine(EventPriority priority, const char* text) {
    if (!JournalInUse()) return;
    char line[kLogLineSize + 8];
    int length = std::snprintf(line, sizeof(line), "<%d>%s\n", static_cast<int>(priority), text);
    if (length < 0) return;
    const int end = std::min(length, static_cast<int>(sizeof(line)) - 1);
    // One entry per line: a line end or other control inside the text (a peer's words, a
    // path) must not start an entry of its own with a priority of its choosing.
    for (int i = 0; i < end - 1; ++i) {
        if (static_cast<unsigned char>(line[i]) < 0x20) line[i] = ' ';
    }
    line[end - 1] = '\n';
    WriteStandardError(line);
}

void WriteOperatorText(EventPriority priority, const char* text) {
    if (JournalInUse()) {
        WriteJournalLine(priority, text);
        return;
    }
    WriteStandardError(text);
    WriteStandardError("\n");
}

void OperatorEvent(EventKind kind, const char* format, ...) {
    if (!JournalInUse()) return;
    std::uint64_t earlier = 0;
    bool admitted;
    {
        std::lock_guard<std::mutex> hold(Out.lock);
        admitted = Out.limiter.Admit(kind, NowMs(), &earlier);
        if (!admitted) Out.heldBack.notify_one();
    }
    if (earlier > 0) SayHeldBack(kind, earlier);
    if (!admitted) return;
    char text[kLogLineSize];
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    WriteJournalLine(RowOf(kind).priority, text);
}

bool EventLimiter::Admit(EventKind kind, std::int64_t nowMs, std::uint64_t* heldBack) {
    Window& window = windows_[static_cast<int>(kind)];
    *heldBack = 0;
    if (!window.open || nowMs - window.start >= kEventWindowMs) {
        *heldBack = window.held;
        window = Window{nowMs, 0, 0, true};
    }
    if (window.lines < kEventLinesPerWindow) {
        ++window.lines;
        return true;
    }
    ++window.held;
    return false;
}

std::uint64_t EventLimiter::TakeEnded(EventKind kind, std::int64_t nowMs) {
    Window& window = windows_[static_cast<int>(kind)];
    if (!window.open || window.held == 0 || nowMs - window.start < kEventWindowMs) return 0;
    std::uint64_t held = window.held;
    window.held = 0;
    return held;
}

std::int64_t EventLimiter::NextEnd() const {
    std::int64_t next = -1;
    for (const Window& window : windows_) {
        if (window.held == 0) continue;
        std::int64_t end = window.start + kEventWindowMs;
        if (next < 0 || end < next) next = end;
    }
    return next;
}
