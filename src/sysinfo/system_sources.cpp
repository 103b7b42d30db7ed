#include "measure/cpu_info.h"
#include "measure/host_description.h"
#include "measure/winring0.h"
#include "sysinfo/board_readings.h"
#include "sysinfo/system_info.h"

namespace {

const char* SystemCpuBrand() { return CpuInfo.brand; }

}  // namespace

PublishedSources SystemSources(const std::string& settingsPath, const SamplerFigures& figures,
                               const char* lastLocalAddress, LiveStatus& live, FillMemory& fill,
                               const SessionFigures* sessions) {
    return PublishedSources{
        IdentitySources{std::make_shared<PublishedSettingsFile>(settingsPath), GetMemoryMb, GetHostAndDomain, GetOsEditionText,
                        SystemCpuBrand, Tesk4Library, &fill},
        StatusSources{GetLocalTimeNow, GetMemoryMb, Tesk4Library, &figures, lastLocalAddress,
                      &CpuInfo, ReadyWinRing0(), &live, sessions, &fill},
    };
}
