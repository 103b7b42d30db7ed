#include "platform/line_append.h"

#include <windows.h>

#include <string>

int AppendLine(const char* path, const char* line) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    std::string text = std::string(line) + "\r\n";
    LARGE_INTEGER end{};
    int error = 0;
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) error = static_cast<int>(GetLastError());
    DWORD written = 0;
    if (error == 0 && (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
                       written != text.size())) {
        error = written != text.size() && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL
                                                                           : static_cast<int>(GetLastError());
        // A part of the line is taken back; a file that cannot be cut back keeps it.
        if (written > 0 && SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    }
    CloseHandle(file);
    return error;
}
