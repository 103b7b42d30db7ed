#include <windows.h>

#include "platform/windows_edition.h"
#include "platform/os_edition.h"

namespace {

constexpr int kServerR2Metric = 89;  // SM_SERVERR2

using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// Both calls are looked up by name because older systems lack them.
template <typename Fn>
Fn Kernel32Export(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

WORD NativeArchitecture() {
    SYSTEM_INFO info{};
    if (auto native = Kernel32Export<GetNativeSystemInfoFn>("GetNativeSystemInfo"))
        native(&info);
    else
        GetSystemInfo(&info);
    return info.wProcessorArchitecture;
}

DWORD ProductInfo(DWORD major, DWORD minor) {
    DWORD type = 0;
    if (auto productInfo = Kernel32Export<GetProductInfoFn>("GetProductInfo"))
        productInfo(major, minor, 0, 0, &type);
    return type;
}

}  // namespace

bool ReadOsEditionText(std::string& text) {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) return false;
    OsVersionRecord version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.platformId = info.dwPlatformId;
    version.suiteMask = info.wSuiteMask;
    version.productType = info.wProductType;
    std::uint32_t productInfo = version.major == 6 ? ProductInfo(version.major, version.minor) : 0;
    bool r2 = GetSystemMetrics(kServerR2Metric) != 0;
    return BuildOsEditionText(version, productInfo, NativeArchitecture(), r2, text);
}
