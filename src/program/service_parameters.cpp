#include "program/service_parameters.h"

#include <cstring>

void ParametersFromLogPath(const char* logPath, unsigned char (&value)[kParametersSize]) {
    std::memset(value, 0, sizeof(value));
    std::size_t length = strnlen(logPath, kParametersSize - 1);
    std::memcpy(value, logPath, length);
}

bool LogPathFromParameters(const unsigned char* value, std::size_t size,
                           char (&logPath)[kLogPathSize]) {
    if (size > kParametersSize) return false;
    const void* zero = std::memchr(value, 0, size);
    std::size_t length = zero ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - value)
                              : size;
    if (length >= kLogPathSize) return false;
    std::memcpy(logPath, value, length);
    std::memset(logPath + length, 0, kLogPathSize - length);
    return true;
}
