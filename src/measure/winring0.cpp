#include "measure/winring0.h"

#include <atomic>

#include "diagnostics/diagnostics.h"

namespace {

// The bound entries; used by others only through ReadyWinRing0, while Ready is set.
WinRing0Api WinRing0;
std::atomic<bool> Ready{false};

void* WinRing0Module = nullptr;

template <typename Entry>
bool BindEntry(const char* name, Entry& entry) {
    entry = reinterpret_cast<Entry>(FindLibraryExport(WinRing0Module, name));
    return entry != nullptr;
}

// Binds every export in the library's published order, also after one is missing.
bool BindAllEntries() {
    WinRing0Api& api = WinRing0;
    bool all = true;
    all &= BindEntry("GetDllStatus", api.GetDllStatus);
    all &= BindEntry("GetDllVersion", api.GetDllVersion);
    all &= BindEntry("GetDriverVersion", api.GetDriverVersion);
    all &= BindEntry("GetDriverType", api.GetDriverType);
    all &= BindEntry("InitializeOls", api.InitializeOls);
    all &= BindEntry("DeinitializeOls", api.DeinitializeOls);
    all &= BindEntry("IsCpuid", api.IsCpuid);
    all &= BindEntry("IsMsr", api.IsMsr);
    all &= BindEntry("IsTsc", api.IsTsc);
    all &= BindEntry("Rdmsr", api.Rdmsr);
    all &= BindEntry("Cpuid", api.Cpuid);
    all &= BindEntry("Rdtsc", api.Rdtsc);
    all &= BindEntry("RdmsrTx", api.RdmsrTx);
    all &= BindEntry("CpuidTx", api.CpuidTx);
    all &= BindEntry("RdtscTx", api.RdtscTx);
    all &= BindEntry("RdmsrPx", api.RdmsrPx);
    all &= BindEntry("CpuidPx", api.CpuidPx);
    all &= BindEntry("RdtscPx", api.RdtscPx);
    return all;
}

constexpr const char* kStatusTexts[] = {
    nullptr,
    "DLL Status Error!! UNSUPPORTED_PLATFORM",
    "DLL Status Error!! DRIVER_NOT_LOADED",
    "DLL Status Error!! DRIVER_NOT_FOUND",
    "DLL Status Error!! DRIVER_UNLOADED",
    "DLL Status Error!! DRIVER_NOT_LOADED_ON_NETWORK",
};

}  // namespace

const char* DllStatusText(std::uint32_t status) {
    if (status >= 1 && status < sizeof(kStatusTexts) / sizeof(kStatusTexts[0]))
        return kStatusTexts[status];
    return "DLL Status Error!! UNKNOWN_ERROR";
}

int BindWinRing0() {
    WinRing0Module = OpenLibrary(kWinRing0FileName);
    if (WinRing0Module == nullptr) return 0;
    if (!BindAllEntries()) return 0;
    return WinRing0.InitializeOls();
}

int LoadWinRing0Dll() {
    DebugMessage("\r\n LoadWinRing0Dll!!");
    // A failed reload must not leave the flag of an earlier success behind.
    Ready = false;
    WinRing0Module = nullptr;
    WinRing0 = WinRing0Api{};
    if (BindWinRing0() != 1) {
        WriteLog("DLL Load Error!!");
        return 0;
    }
    std::uint32_t status = WinRing0.GetDllStatus();
    if (status != 0) {
        // Where no window can show it, the debug screen gets it too.
        if (!ShowErrorBox(DllStatusText(status), "Error")) {
            DebugMessage("\r\n %s: %s", "Error", DllStatusText(status));
        }
        return 0;
    }
    Ready = true;
    return 1;
}

const WinRing0Api* ReadyWinRing0() { return Ready ? &WinRing0 : nullptr; }
