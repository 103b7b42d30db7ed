#pragma once

// The board library: identification values and texts of the board and its firmware,
// and board monitor values. Linked at load time; every call returns a status, 0 for
// success. docs/register-map.md lists what each identifier means.

#include <stdint.h>

#if defined(_WIN32)
#if defined(TESK4_BUILDING_LIBRARY)
#define TESK4_API __declspec(dllexport)
#else
#define TESK4_API __declspec(dllimport)
#endif
#else
#define TESK4_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Statuses other than 0.
enum {
    TESK4_OK = 0,
    TESK4_NOT_INITIALIZED = 1,   // TeskLibInitialize has not succeeded yet
    TESK4_UNKNOWN_ID = 2,        // not an identifier of this library
    TESK4_NOT_AVAILABLE = 3,     // a known identifier this host has no source for
    TESK4_BAD_ARGUMENT = 4,      // a null pointer
    TESK4_BUFFER_TOO_SMALL = 6,  // *length is set to the capacity the text needs
    TESK4_READ_FAILED = 7        // the source exists but could not be read just now
};

// Reads the host's identification tables and finds its sensors; call again to start over.
TESK4_API uint32_t TeskLibInitialize(void);

// On success stores the value of identifier in *value.
TESK4_API uint32_t TeskBoardGetValue(uint32_t identifier, uint32_t* value);

// *length holds the capacity of buffer on entry. On success buffer holds the text and a
// terminating zero, and *length the number of characters. A text that does not fit
// leaves buffer untouched, answers TESK4_BUFFER_TOO_SMALL and sets *length to the
// capacity it needs. Texts are at most 127 characters.
TESK4_API uint32_t TeskBoardGetStringA(uint32_t identifier, char* buffer, uint32_t* length);

#ifdef __cplusplus
}
#endif
