#include <cstring>

#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"
#include "sysinfo/text_field.h"

namespace {

// A settings value into its text field; a missing or empty value leaves the field as the
// clearing left it.
void PublishSetting(RegisterImageAreas& image, std::uint32_t first, const char (&value)[kPublishedSettingSize]) {
    if (value[0] != '\0') WriteTextField(image, first, reg::kTextFieldRegisters, value);
}

void PublishTotalMemory(RegisterImageAreas& image, const IdentitySources& sources) {
    std::uint32_t totalMb = 0;
    std::uint32_t availableMb = 0;
    bool ok = sources.memoryMb(&totalMb, &availableMb);
    SetHolding(image, reg::kTotalMemoryMb, ok ? static_cast<std::uint16_t>(totalMb & 0xFFFF)
                                       : reg::kUnavailable);
}

void PublishHostAndDomain(RegisterImageAreas& image, const IdentitySources& sources) {
    char host[kHostTextSize] = {};
    char domain[kHostTextSize] = {};
    if (!sources.hostAndDomain(host, domain)) return;
    if (sources.fill != nullptr) std::memcpy(sources.fill->hostName, host, sizeof(host));
    WriteTextField(image, reg::kHostName, reg::kTextFieldRegisters, host);
    WriteTextField(image, reg::kDomainName, reg::kTextFieldRegisters, domain);
}

}  // namespace

PublishedSettings CurrentPublishedSettings(const IdentitySources& sources) {
    return sources.settings ? sources.settings->Current() : PublishedSettings{};
}

void InitSystemInfo(RegisterImageAreas& image, const IdentitySources& sources) {
    InitSystemInfo(image, sources, CurrentPublishedSettings(sources));
}

void InitSystemInfo(RegisterImageAreas& image, const IdentitySources& sources,
                    const PublishedSettings& settings) {
    ClearRegisterImage(image);
    PublishSetting(image, reg::kDescription, settings.description);
    PublishSetting(image, reg::kLocation, settings.location);
    PublishTotalMemory(image, sources);
    PublishHostAndDomain(image, sources);
    char edition[kHostTextSize] = {};
    if (sources.osEdition(edition)) {
        WriteTextField(image, reg::kOsEdition, reg::kTextFieldRegisters, edition);
    }
    // The brand may be longer than the field: its first 32 characters are published.
    WriteTextField(image, reg::kCpuBrand, reg::kTextFieldRegisters, sources.cpuBrand());
    SetHolding(image, reg::kIdentMarker, 1);
    const std::uint32_t boardLibStatus = ReadBoardInfo(image, sources.board());
    if (sources.fill != nullptr) sources.fill->boardLibStatus = boardLibStatus;
}
