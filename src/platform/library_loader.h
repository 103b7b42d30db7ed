#pragma once

// Loading a library at run time and finding its exports by name.
// Windows: LoadLibraryA (normal DLL search, the executable's folder first) and
// GetProcAddress. Linux: dlopen of the file in the executable's folder, then the normal
// dlopen search; dlsym.

// The target's own calling convention macro TESK_LIBCALL, chosen by the build.
#include "library_abi.h"

// File name of the model-specific-register driver library on this target.
extern const char kWinRing0FileName[];

// Module handle, or nullptr when the library cannot be found or loaded.
void* OpenLibrary(const char* fileName);
// Address of the named export, or nullptr.
void* FindLibraryExport(void* library, const char* name);

// An error report the user must see. Windows: a message box without owner, OK button,
// that returns when it is dismissed; true. Linux: a line on standard error; false, so
// that the caller traces it as well.
bool ShowErrorBox(const char* text, const char* caption);
