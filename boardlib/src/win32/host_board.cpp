#include <windows.h>

#include <vector>

#include "board_answers.h"
#include "smbios_table.h"
#include "tesk4/tesk4.h"

namespace tesk4 {

namespace {

constexpr DWORD kRawSmbiosProvider = 0x52534D42;  // 'RSMB'

}  // namespace

BoardIdentity ReadHostIdentity() {
    BoardIdentity identity;
    UINT size = GetSystemFirmwareTable(kRawSmbiosProvider, 0, nullptr, 0);
    if (size == 0) return identity;
    std::vector<std::uint8_t> blob(size);
    UINT got = GetSystemFirmwareTable(kRawSmbiosProvider, 0, blob.data(), size);
    // A table that grew between the two calls is not read at all.
    if (got == 0 || got > size) return identity;
    ParseRawSmbios(blob.data(), got, identity);
    return identity;
}

// Windows offers no general sensor interface without a vendor driver.
std::vector<MonitorSource> FindHostMonitors() { return {}; }

std::uint32_t ReadMonitorSource(const MonitorSource&, std::uint32_t*) {
    return TESK4_NOT_AVAILABLE;
}

}  // namespace tesk4
