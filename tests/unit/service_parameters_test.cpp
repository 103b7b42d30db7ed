// The 256-byte value "Parameters" that carries the service's log path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "program/service_parameters.h"

namespace {

std::string Bytes(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(ServiceParameters, StoredValueIsThePathThenZeroBytesToByte256) {
    // A buffer that held a longer path before must not leak its tail into the value.
    char logPath[kLogPathSize];
    std::memset(logPath, 'x', sizeof(logPath));
    std::strcpy(logPath, "C:\\Log Files\\tesk.log");
    unsigned char value[kParametersSize];
    ParametersFromLogPath(logPath, value);
    std::string expected = std::string("C:\\Log Files\\tesk.log") + std::string(256 - 21, '\0');
    EXPECT_EQ(Bytes(value, sizeof(value)), expected);

    ParametersFromLogPath("", value);
    EXPECT_EQ(Bytes(value, sizeof(value)), std::string(256, '\0'));
}

struct LoadCase {
    const char* what;
    std::string value;
    bool taken;
    const char* logPath;  // LogPath afterwards
};

TEST(ServiceParameters, StoredValuesAreTakenOrRefusedSafely) {
    const std::string longest(255, 'p');
    const LoadCase cases[] = {
        {"path then zero bytes", std::string("C:\\t.log") + std::string(248, '\0'), true, "C:\\t.log"},
        {"all zero: no log file", std::string(256, '\0'), true, ""},
        {"255 characters and a zero", longest + '\0', true, longest.c_str()},
        {"short value without a zero ends at its end", "D:\\short.log", true, "D:\\short.log"},
        {"stops at the first zero", std::string("a.log\0junk", 10), true, "a.log"},
        {"256 bytes without a zero", std::string(256, 'q'), false, "previous"},
        {"longer than 256 bytes", std::string("b.log") + std::string(300, '\0'), false, "previous"},
        {"empty value", "", true, ""},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        char logPath[kLogPathSize];
        std::memset(logPath, '#', sizeof(logPath));
        std::strcpy(logPath, "previous");
        bool taken = LogPathFromParameters(reinterpret_cast<const unsigned char*>(c.value.data()),
                                           c.value.size(), logPath);
        EXPECT_EQ(taken, c.taken);
        EXPECT_STREQ(logPath, c.logPath);
        if (taken) {
            EXPECT_EQ(logPath[kLogPathSize - 1], '\0');
        }
    }
}

}  // namespace
