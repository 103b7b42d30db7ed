#pragma once

// The registry value "Parameters" of the service: the log file path in exactly 256
// bytes, as a zero-terminated text followed by zero bytes.

#include <cstddef>

#include "diagnostics/diagnostics.h"

constexpr std::size_t kParametersSize = kLogPathSize;

// The 256 bytes to store for logPath: the text, then zero bytes to the end. A text of
// more than 255 characters is cut to 255 so the value always ends with a zero byte.
void ParametersFromLogPath(const char* logPath, unsigned char (&value)[kParametersSize]);

// Takes a stored value of size bytes into logPath: the text up to the first zero byte
// or, for a shorter value without one, up to the value's end. A value of 256 bytes
// with no zero byte, or a longer one, holds no path that fits: it is refused, logPath
// is left as it was and the result is false.
bool LogPathFromParameters(const unsigned char* value, std::size_t size,
                           char (&logPath)[kLogPathSize]);
