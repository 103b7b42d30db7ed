#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"
#include "sysinfo/text_field.h"

namespace {

// A settings value into its text field; a missing or empty value leaves the field as the
// clearing left it.
void PublishSetting(std::uint32_t first, const char (&value)[kPublishedSettingSize]) {
    if (value[0] != '\0') WriteTextField(first, reg::kTextFieldRegisters, value);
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

PublishedSettings CurrentPublishedSettings(const IdentitySources& sources) {
    return sources.settings ? sources.settings->Current() : PublishedSettings{};
}

void InitSystemInfo(const IdentitySources& sources) {
    InitSystemInfo(sources, CurrentPublishedSettings(sources));
}

void InitSystemInfo(const IdentitySources& sources, const PublishedSettings& settings) {
    ClearRegisterImage();
    PublishSetting(reg::kDescription, settings.description);
    PublishSetting(reg::kLocation, settings.location);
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
