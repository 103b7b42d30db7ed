#include <type_traits>
#include <vector>

#include "board_answers.h"
#include "smbios_table.h"
#include "tesk4/tesk4.h"
#include "win32/firmware_table.h"

namespace tesk4 {

namespace {

constexpr DWORD kRawSmbiosProvider = 0x52534D42;  // 'RSMB'

// decltype names the declaration without importing it.
static_assert(std::is_same_v<FirmwareTableReader, decltype(&::GetSystemFirmwareTable)>,
              "the looked-up call must have the system's signature and calling convention");

}  // namespace

FirmwareTableReader SystemFirmwareTableReader() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<FirmwareTableReader>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemFirmwareTable")));
}

BoardIdentity ReadRawSmbiosIdentity(FirmwareTableReader read) {
    BoardIdentity identity;
    if (read == nullptr) return identity;
    UINT size = read(kRawSmbiosProvider, 0, nullptr, 0);
    if (size == 0) return identity;
    std::vector<std::uint8_t> blob(size);
    UINT got = read(kRawSmbiosProvider, 0, blob.data(), size);
    // A table that grew between the two calls is not read at all.
    if (got == 0 || got > size) return identity;
    ParseRawSmbios(blob.data(), got, identity);
    return identity;
}

BoardIdentity ReadHostIdentity() { return ReadRawSmbiosIdentity(SystemFirmwareTableReader()); }

// Windows offers no general sensor interface without a vendor driver.
std::vector<MonitorSource> FindHostMonitors() { return {}; }

std::uint32_t ReadMonitorSource(const MonitorSource&, std::uint32_t*) {
    return TESK4_NOT_AVAILABLE;
}

}  // namespace tesk4
