// Compile-time checks of what the program hands to the service control manager and
// stores in the registry.

#include <windows.h>

#include <cstddef>

#include "diagnostics/diagnostics.h"
#include "program/service_parameters.h"

namespace {

// The status handed to SetServiceStatus: seven DWORDs.
static_assert(sizeof(DWORD) == 4);
static_assert(sizeof(SERVICE_STATUS) == 7 * sizeof(DWORD));
static_assert(offsetof(SERVICE_STATUS, dwCurrentState) == 4);
static_assert(offsetof(SERVICE_STATUS, dwWaitHint) == 24);

// The stored "Parameters" value is 256 bytes, the size of the log path it holds.
static_assert(kParametersSize == 256);
static_assert(kLogPathSize == kParametersSize);

}  // namespace
