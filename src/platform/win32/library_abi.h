#pragma once

// Calling convention of the functions that run-time loaded libraries export (WINAPI).
#define TESK_LIBCALL __stdcall
