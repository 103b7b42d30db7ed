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
                               const SessionFigures* sessions, const ExtendedSources* extended) {
    return PublishedSources{
        .identity = IdentitySources{.settings = std::make_shared<PublishedSettingsFile>(settingsPath),
                                    .memoryMb = GetMemoryMb,
                                    .hostAndDomain = GetHostAndDomain,
                                    .osEdition = GetOsEditionText,
                                    .cpuBrand = SystemCpuBrand,
                                    .board = Tesk4Library,
                                    .fill = &fill},
        .status = StatusSources{.clock = GetLocalTimeNow,
                                .memoryMb = GetMemoryMb,
                                .board = Tesk4Library,
                                .figures = &figures,
                                .lastLocalAddress = lastLocalAddress,
                                .cpu = &CpuInfo,
                                .driver = ReadyWinRing0(),
                                .live = &live,
                                .sessions = sessions,
                                .fill = &fill,
                                .extended = extended},
    };
}
