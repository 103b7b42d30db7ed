#include "platform/debug_screen.h"

#include <windows.h>

#include <cstring>

bool DebugScreenOpen() { return FindWindowA(kDebugScreenClass, kDebugScreenTitle) != nullptr; }

int SendToDebugScreen(const char* text) {
    HWND viewer = FindWindowA(kDebugScreenClass, kDebugScreenTitle);
    if (viewer == nullptr) return 0;

    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(kDebugScreenBlockSize), nullptr);
    if (section == nullptr) return 1;

    void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0);
    if (view != nullptr) {
        char* block = static_cast<char*>(view);
        std::memset(block, 0, kDebugScreenBlockSize);
        std::strncpy(block, text, kDebugScreenBlockSize - 1);
        UnmapViewOfFile(view);
        // The viewer duplicates the handle into its own process while the call lasts.
        SendMessageA(viewer, WM_USER, static_cast<WPARAM>(GetCurrentProcessId()),
                     reinterpret_cast<LPARAM>(section));
    }
    CloseHandle(section);
    return 1;
}
