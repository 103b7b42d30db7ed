#include "sysinfo/extended_figures.h"

#include <cstring>
#include <vector>

#include "sysinfo/register_map.h"
#include "sysinfo/text_field.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

void SetInputDouble(RegisterImageAreas& image, std::uint32_t reg, std::uint32_t value) {
    SetInput(image, reg, static_cast<std::uint16_t>(value & 0xFFFF));
    SetInput(image, reg + 1, static_cast<std::uint16_t>(value >> 16));
}

// Megabytes in a double register: a volume of 4 PiB or more is held at the top.
std::uint32_t Megabytes(std::uint64_t bytes) {
    const std::uint64_t mb = bytes / kMiB;
    return mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(mb);
}

void PublishVolume(RegisterImageAreas& image, std::uint32_t slot, const VolumeReading& volume) {
    namespace in = reg::input;
    const std::uint64_t total = volume.figures.totalBytes;
    const std::uint64_t available = volume.figures.availableBytes < total ? volume.figures.availableBytes : total;
    SetInputDouble(image, slot + in::kVolumeTotal, Megabytes(total));
    SetInputDouble(image, slot + in::kVolumeFree, Megabytes(available));
    const std::uint16_t share =
        total == 0 ? 0 : static_cast<std::uint16_t>(static_cast<double>(available) / static_cast<double>(total) * 1000.0);
    SetInput(image, slot + in::kVolumeFreeShare, share);
    SetInput(image, slot + in::kVolumeReadOnly, volume.mount.readOnly ? 1 : 0);
    WriteTextField(image.inputRegisters, slot + in::kVolumeMountPoint, reg::kTextFieldRegisters,
                   volume.mount.mountPoint.c_str());
}

}  // namespace

std::uint16_t AgeRegister(std::int64_t seconds) {
    if (seconds < 0) return reg::kUnavailable;
    return seconds >= reg::kAgeHeld ? reg::kAgeHeld : static_cast<std::uint16_t>(seconds);
}

void PublishExtendedFigures(RegisterImageAreas& image, const ExtendedSources& sources) {
    namespace in = reg::input;
    std::memset(image.inputRegisters, 0, reg::kInputBlockEnd * sizeof(image.inputRegisters[0]));
    SetInput(image, in::kLayoutVersion, reg::kInputLayoutVersion);
    std::uint64_t uptime = 0;
    if (!sources.uptimeSeconds(uptime)) {
        SetInputDouble(image, in::kUptime, 0xFFFFFFFFu);
    } else {
        SetInputDouble(image, in::kUptime, uptime > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(uptime));
    }
    const std::vector<VolumeReading> volumes = sources.volumes->Copy();
    std::uint32_t count = 0;
    for (const VolumeReading& volume : volumes) {
        if (count == reg::kVolumeSlots) break;
        PublishVolume(image, reg::VolumeSlot(count++), volume);
    }
    SetInput(image, in::kVolumeCount, static_cast<std::uint16_t>(count));
    for (int s = 0; s < kFigureSourceCount; ++s) {
        SetInput(image, in::kAges[s], AgeRegister(sources.ages->AgeSeconds(static_cast<FigureSource>(s))));
    }
}

std::uint16_t GetInput(const RegisterImageAreas& image, std::uint32_t reg) { return image.inputRegisters[reg & 0xFFFF]; }

void SetInput(RegisterImageAreas& image, std::uint32_t reg, std::uint16_t value) {
    image.inputRegisters[reg & 0xFFFF] = value;
}
