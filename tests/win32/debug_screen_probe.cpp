#include "debug_screen_probe.h"

#include <windows.h>

#include <mutex>
#include <thread>

#include "diagnostics/diagnostics.h"
#include "platform/debug_screen.h"

struct DebugScreenProbe::State {
    std::string windowClass;
    std::string title;
    std::thread pump;
    DWORD pumpId = 0;
    HWND window = nullptr;
    HANDLE ready = nullptr;
    std::mutex lock;
    std::vector<std::string> blocks;
    std::size_t handedOver = 0;  // by newBlocks
};

namespace {

// Reads the section as the real viewer would: duplicated into its own process.
LRESULT CALLBACK ProbeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_USER) return DefWindowProcA(hwnd, msg, wParam, lParam);
    auto* state = reinterpret_cast<DebugScreenProbe::State*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    HANDLE sender = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(wParam));
    HANDLE section = nullptr;
    if (sender != nullptr &&
        DuplicateHandle(sender, reinterpret_cast<HANDLE>(lParam), GetCurrentProcess(), &section,
                        FILE_MAP_READ, FALSE, 0)) {
        if (void* view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, kDebugScreenBlockSize)) {
            std::lock_guard<std::mutex> hold(state->lock);
            state->blocks.emplace_back(static_cast<const char*>(view), kDebugScreenBlockSize);
            UnmapViewOfFile(view);
        }
        CloseHandle(section);
    }
    if (sender != nullptr) CloseHandle(sender);
    return 0;
}

}  // namespace

DebugScreenProbe::DebugScreenProbe(const char* windowClass, const char* title)
    : state_(new State) {
    state_->windowClass = windowClass ? windowClass : kDebugScreenClass;
    state_->title = title ? title : kDebugScreenTitle;
    state_->ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    State* s = state_;
    s->pump = std::thread([s] {
        s->pumpId = GetCurrentThreadId();
        WNDCLASSA wc{};
        wc.lpfnWndProc = ProbeProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = s->windowClass.c_str();
        RegisterClassA(&wc);
        s->window = CreateWindowA(s->windowClass.c_str(), s->title.c_str(), 0, 0, 0, 0, 0,
                                  nullptr, nullptr,
                                  wc.hInstance, nullptr);
        if (s->window) SetWindowLongPtrA(s->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
        SetEvent(s->ready);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
        if (s->window) DestroyWindow(s->window);
        UnregisterClassA(s->windowClass.c_str(), wc.hInstance);
    });
    WaitForSingleObject(state_->ready, 10000);
    LookForDebugScreenNow();  // traces of this process reach it from now on
}

DebugScreenProbe::~DebugScreenProbe() {
    PostThreadMessageA(state_->pumpId, WM_QUIT, 0, 0);
    state_->pump.join();
    CloseHandle(state_->ready);
    delete state_;
}

bool DebugScreenProbe::open() const { return state_->window != nullptr; }

std::vector<std::string> DebugScreenProbe::blocks() {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->blocks;
}

std::vector<std::string> DebugScreenProbe::newBlocks() {
    std::lock_guard<std::mutex> hold(state_->lock);
    std::vector<std::string> fresh(state_->blocks.begin() + static_cast<std::ptrdiff_t>(state_->handedOver),
                                   state_->blocks.end());
    state_->handedOver = state_->blocks.size();
    return fresh;
}
