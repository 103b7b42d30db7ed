#include "sysinfo/register_image.h"
#include "platform/profile.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"
#include "sysinfo/text_field.h"

namespace {

constexpr std::size_t kSettingBufferSize = 32;  // 31 characters and the terminator

// A settings value of SYSTEM into its text field; a missing or empty value leaves the
// field as the clearing left it.
void PublishSetting(const char* key, std::uint32_t first, const char* path,
                    char (&buffer)[kSettingBufferSize]) {
    if (ReadProfileValue("SYSTEM", key, "", buffer, sizeof(buffer), path) > 0) {
        WriteTextField(first, reg::kTextFieldRegisters, buffer);
    }
}

void PublishTotalMemory(const IdentitySources& sources) {
    std::uint32_t totalMb = 0;
    std::uint32_t availableMb = 0;
    bool ok = sources.memoryMb(&totalMb, &availableMb);
    SetHolding(reg::kTotalMemoryMb, ok ? static_cast<std::uint16_t>(totalMb & 0xFFFF)
                                       : reg::kUnavailable);
}

void PublishHostAndDomain(const IdentitySources& sources) {
    char host[kHostTextSize] = {};
    char domain[kHostTextSize] = {};
    if (!sources.hostAndDomain(host, domain)) return;
    KeepHostName(host);
    WriteTextField(reg::kHostName, reg::kTextFieldRegisters, host);
    WriteTextField(reg::kDomainName, reg::kTextFieldRegisters, domain);
}

}  // namespace

void InitSystemInfo(const IdentitySources& sources) {
    ClearRegisterImage();
    const char* path = sources.settingsPath.c_str();
    char text[kSettingBufferSize] = {};
    PublishSetting("DESC", reg::kDescription, path, text);
    PublishSetting("Location", reg::kLocation, path, text);
    PublishTotalMemory(sources);
    PublishHostAndDomain(sources);
    char edition[kHostTextSize] = {};
    if (sources.osEdition(edition)) {
        WriteTextField(reg::kOsEdition, reg::kTextFieldRegisters, edition);
    }
    // The brand may be longer than the field: its first 32 characters are published.
    WriteTextField(reg::kCpuBrand, reg::kTextFieldRegisters, sources.cpuBrand());
    SetHolding(reg::kIdentMarker, 1);
    ReadBoardInfo(sources.board());
}
