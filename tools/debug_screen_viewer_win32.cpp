#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "debug_screen_viewer.h"
#include "platform/debug_screen.h"

namespace {

void (*g_onText)(const char*) = nullptr;

// The sender's section handle is valid only in its own process and only during the
// call: duplicate it into ours, read the block, let go.
void ReadSection(DWORD senderId, HANDLE senderSection) {
    HANDLE sender = OpenProcess(PROCESS_DUP_HANDLE, FALSE, senderId);
    if (sender == nullptr) return;
    HANDLE section = nullptr;
    if (DuplicateHandle(sender, senderSection, GetCurrentProcess(), &section, FILE_MAP_READ,
                        FALSE, 0)) {
        if (void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, kDebugScreenBlockSize)) {
            char text[kDebugScreenBlockSize + 1];
            CopyMemory(text, view, kDebugScreenBlockSize);
            text[kDebugScreenBlockSize] = '\0';
            UnmapViewOfFile(view);
            g_onText(text);
        }
        CloseHandle(section);
    }
    CloseHandle(sender);
}

LRESULT CALLBACK ViewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) {
        ReadSection(static_cast<DWORD>(wParam), reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int RunDebugScreenViewer(void (*onText)(const char* text)) {
    if (FindWindowA(kDebugScreenClass, kDebugScreenTitle) != nullptr) return 2;
    g_onText = onText;
    // Trace texts carry their own "\r\n": print them byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    WNDCLASSA wc{};
    wc.lpfnWndProc = ViewerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kDebugScreenClass;
    if (RegisterClassA(&wc) == 0) return 1;
    HWND window = CreateWindowA(kDebugScreenClass, kDebugScreenTitle, WS_OVERLAPPEDWINDOW, 0, 0,
                                400, 300, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) return 1;
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 3;
}
