#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ctime>

#define TESK_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

constexpr std::size_t kTraceBufferSize = 2048;
constexpr std::size_t kLogLineSize = 1024;
constexpr std::size_t kLogPathSize = 256;

// The log file: its path, given with -l or stored at installation, and whether WriteLog
// appends to it. The path has at most 255 characters.

// Takes path as the log path. A longer path does not fit: the result is false and the
// log path stays as it was.
bool SetLogPath(const char* path);
// The log path; empty until one is set.
const char* LogPathText();
// Makes WriteLog append its lines to the file at the log path (true) or not (false).
void UseLogFile(bool use);
// The log path while WriteLog appends to its file, otherwise nullptr.
const char* LogFileInUse();

// printf-style trace line for the debug screen. Adds no line break; texts longer than
// 2047 characters are cut. Returns 0 when no viewer is open, otherwise 1.
// Without a viewer nothing is formatted: whether one is open is looked at most once a
// second (LookForDebugScreenNow makes the next trace look at once).
int DebugMessage(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);

// The next trace looks for the viewer at once: for a viewer opened in this process.
void LookForDebugScreenNow();

// printf-style, time-stamped log line to standard output and, while a log file is in
// use, appended to that file. Returns the length of the stamp plus the text. A line the
// file does not take whole is taken back out of it; the first such line is said on
// standard error, and so is the first line written again after them (with how many were
// lost). Setting a log path starts that count afresh. Under the journal
// (operator_event.h) the line also goes to standard error as "<6>line", and to standard
// output only when that is another stream.
int WriteLog(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);

// printf-style failure line for the operator: the text and a line feed to standard error
// and, while a log file is in use, the time-stamped line (as WriteLog writes it) appended
// to that file. Nothing goes to standard output.
// Under the journal (operator_event.h) the line goes to standard error as "<3>text".
void WriteError(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);

// As WriteError, for a finding that needs a look but stops nothing (a setting not taken
// as written): "<4>text" under the journal.
void WriteWarning(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);

// Builds "%m/%d/%y-%H:%M:%S " followed by the formatted text into line; the text is cut
// so that the line and its terminating zero fit. Returns the line's length.
int FormatLogLine(char (&line)[kLogLineSize], const std::tm& when, const char* format,
                  std::va_list args);

// The stamp of a time the system cannot convert: as wide as a real one and plainly no
// date, "??/??/??-??:??:?? " (written with escapes, which no compiler takes for trigraphs).
constexpr char kUnknownLogStamp[] = "\?\?/\?\?/\?\?-\?\?:\?\?:\?\? ";

// The log line for unixSeconds (seconds since 1970, 64 bits on every build) in local
// time; kUnknownLogStamp stands in for a time that cannot be converted. WriteLog uses the
// current time.
int FormatLogLineAt(char (&line)[kLogLineSize], std::int64_t unixSeconds, const char* format,
                    std::va_list args);
