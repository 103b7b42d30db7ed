#pragma once

// Events an operator should hear of, ranked for the journal. Under systemd, when
// standard error is the journal's stream, each goes to standard error as one line with
// its priority in front ("<4>..."), which the journal files under that priority, so that
// "journalctl -p warning" shows what needs a look. Otherwise nothing is written and
// nothing is formatted. The debug screen's traces are the callers' own (DebugMessage):
// per-request traces stay there alone.
//
// A flood cannot flood the journal: of each kind, at most kEventLinesPerWindow lines go
// out in a window of kEventWindowMs; the lines held back are counted, and the count is
// said, at the kind's priority, once the window is over.

#include <cstdint>

#include "diagnostics/diagnostics.h"

// The journal's priorities (syslog's levels) that the service uses.
enum class EventPriority : int { kFailure = 3, kWarning = 4, kInfo = 6 };

enum class EventKind : int {
    kFailure,            // a failure that stops a job: a part that cannot start, a stalled loop
    kConnectionRefused,  // a master the access list does not hold
    kTableFull,          // a connection or a discovery request with no room left
    kDiscoveryRefused,   // a discovery sender the access list does not hold
    kOverBudget,         // a discovery sender over its budget
    kTurnedAway,         // a discovery sender that found every gathering place taken
    kJunkDropped,        // input dropped as malformed or too long
    kTlsRefused,         // a TLS handshake refused: no certificate, a bad one, a wrong version
    kRoleRefused,        // a request over TLS its master's role has no right to
    kSettings,           // a setting not taken as written
    kStartUp,            // the service serves: its port and parts
    kSettingsRead,       // the settings in force
    kMadeRoom,           // a session closed to make room for another
    kDataCenter,         // a data-center host connected, or an attempt that failed
    kCount
};

constexpr int kEventLinesPerWindow = 10;
constexpr std::int64_t kEventWindowMs = 10000;

// The priority every event of kind goes out with.
EventPriority PriorityOf(EventKind kind);

// Where standard error goes: journal true makes the events and the log lines go there
// with their priorities; sameAsOutput says that standard output is that stream too, so
// that WriteLog does not say its line twice. Set at start-up, before the threads start.
void UseJournal(bool journal, bool sameAsOutput);
bool JournalInUse();
// Whether WriteLog's line also goes to standard output.
bool LogLinesToStandardOutput();

// printf-style event text (no line feed, cut to fit a log line) for the journal.
void OperatorEvent(EventKind kind, const char* format, ...) TESK_PRINTF_FORMAT(2, 3);

// "<N>text\n" to standard error in one write, when the journal is in use. For the log
// lines and failures, which are never many (no limit).
void WriteJournalLine(EventPriority priority, const char* text);

// text and a line feed to standard error: "<N>text" under the journal, else as it is.
void WriteOperatorText(EventPriority priority, const char* text);

// The per-kind limit, apart from the clock and the output so that it can be tested.
class EventLimiter {
public:
    // Whether a line of kind may go out at nowMs; otherwise it is counted as held back.
    // *heldBack is set to the lines held back in an earlier window of the kind that no
    // count has said yet (0 when none); the caller says that count first.
    bool Admit(EventKind kind, std::int64_t nowMs, std::uint64_t* heldBack);
    // Takes the count of kind's lines held back when its window is over by nowMs.
    std::uint64_t TakeEnded(EventKind kind, std::int64_t nowMs);
    // The end of the earliest window that holds lines back; -1 when none does.
    std::int64_t NextEnd() const;

private:
    struct Window {
        std::int64_t start = 0;
        int lines = 0;
        std::uint64_t held = 0;
        bool open = false;
    };
    Window windows_[static_cast<int>(EventKind::kCount)];
};
