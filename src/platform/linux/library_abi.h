#pragma once

// Calling convention of the functions that run-time loaded libraries export.
#define TESK_LIBCALL
