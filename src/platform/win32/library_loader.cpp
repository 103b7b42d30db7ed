#include "platform/library_loader.h"

#include <windows.h>

const char kWinRing0FileName[] = "WinRing0.dll";

void* OpenLibrary(const char* fileName) { return LoadLibraryA(fileName); }

void* FindLibraryExport(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool ShowErrorBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
    return true;
}
