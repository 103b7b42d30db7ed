#include "platform/file_probe.h"

#include <windows.h>

FileProbe ProbeFile(const char* path) {
    FileProbe probe;
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info)) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return probe;
        probe.state = FileState::kUnreadable;
        probe.error = static_cast<int>(error);
        return probe;
    }
    probe.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    probe.modified = static_cast<std::int64_t>(
        static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
        info.ftLastWriteTime.dwLowDateTime);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        probe.state = FileState::kUnreadable;
        probe.folder = true;
        probe.error = ERROR_ACCESS_DENIED;  // what opening a folder as a file gives
        return probe;
    }
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        probe.state = FileState::kUnreadable;
        probe.error = static_cast<int>(GetLastError());
        return probe;
    }
    CloseHandle(file);
    probe.state = FileState::kReadable;
    return probe;
}
