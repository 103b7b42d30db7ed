/*
 * Passes reload requests between threads through one shared event. ListenForReloadRequests has to
 * succeed first: a request made before it is dropped, and a waiter that came before it sleeps for
 * good.
 */
#include "platform/reload_request.h"

#include <windows.h>

namespace {

// Auto-reset: one wait takes every request set before it.
HANDLE Requested = nullptr;

}  // namespace

int ListenForReloadRequests() {
    if (Requested != nullptr) return 0;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return static_cast<int>(GetLastError());
    // Of two racing callers the first publishes its event; the other closes its own.
    if (InterlockedCompareExchangePointer(&Requested, event, nullptr) != nullptr)
        CloseHandle(event);
    return 0;
}

void RequestReload() {
    // Swapping null for null changes nothing: it is an atomic read.
    HANDLE event = InterlockedCompareExchangePointer(&Requested, nullptr, nullptr);
    if (event != nullptr) SetEvent(event);
}

void AwaitReloadRequest() {
    for (;;) {
        HANDLE event = InterlockedCompareExchangePointer(&Requested, nullptr, nullptr);
        if (event == nullptr) {
            Sleep(INFINITE);
            continue;
        }
        if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) return;
    }
}
