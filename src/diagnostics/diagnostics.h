#pragma once

#include <cstdarg>
#include <cstddef>
#include <ctime>

#define TESK_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))

constexpr std::size_t kTraceBufferSize = 2048;
constexpr std::size_t kLogLineSize = 1024;
constexpr std::size_t kLogPathSize = 256;

// The log file path given with -l or stored at installation; at most 255 characters.
extern char LogPath[kLogPathSize];
// nullptr, or LogPath once a log file is in use.
extern const char* ActiveLogPath;

// printf-style trace line for the debug screen. Adds no line break; texts longer than
// 2047 characters are cut. Returns 0 when no viewer is open, otherwise 1.
int DebugMessage(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);

// printf-style, time-stamped log line to standard output and, when ActiveLogPath is set,
// appended to that file. Returns the length of the stamp plus the text.
int WriteLog(const char* format, ...) TESK_PRINTF_FORMAT(1, 2);

// Builds "%m/%d/%y-%H:%M:%S " followed by the formatted text into line; the text is cut
// so that the line and its terminating zero fit. Returns the line's length.
int FormatLogLine(char (&line)[kLogLineSize], const std::tm& when, const char* format,
                  std::va_list args);
