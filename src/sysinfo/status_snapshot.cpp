#include <cstring>

#include "diagnostics/diagnostics.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"
#include "sysinfo/text_field.h"

namespace {

constexpr int kPublishedAdapters = 4;
// Memory-load byte of register 5 when the memory status cannot be read: no percentage
// reaches it, so masters can tell it from a reading.
constexpr int kMemoryLoadUnavailable = 0xFF;

std::uint16_t BytePair(int high, int low) {
    return static_cast<std::uint16_t>(((high & 0xFF) << 8) | (low & 0xFF));
}

void PublishDateAndTime(RegisterImageAreas& image, const LocalTime& now) {
    SetHolding(image, reg::kMinuteSecond, BytePair(now.minute, now.second));
    SetHolding(image, reg::kYearMonth, BytePair(now.year % 100, now.month));
    SetHolding(image, reg::kDayHour, BytePair(now.day, now.hour));
}

// Memory load in percent of the total, truncated; kMemoryLoadUnavailable when there is
// no usable reading (which also keeps the division away from a zero total).
int MemoryLoadPercent(bool ok, std::uint32_t totalMb, std::uint32_t availableMb) {
    if (!ok || totalMb == 0 || availableMb > totalMb) return kMemoryLoadUnavailable;
    return static_cast<int>(static_cast<double>(totalMb - availableMb) / totalMb * 100.0);
}

// Returns whether the memory status was read.
bool PublishMemoryAndCpuLoad(RegisterImageAreas& image, const StatusSources& sources) {
    const MemoryReading memory = sources.live->memory.Get([&sources] {
        MemoryReading reading;
        reading.ok = sources.memoryMb(&reading.totalMb, &reading.availableMb);
        return reading;
    });
    SetHolding(image, reg::kAvailMemoryMb, memory.ok ? static_cast<std::uint16_t>(memory.availableMb & 0xFFFF)
                                              : reg::kUnavailable);
    int memoryLoad = MemoryLoadPercent(memory.ok, memory.totalMb, memory.availableMb);
    SetHolding(image, reg::kMemoryCpuLoad,
               static_cast<std::uint16_t>(memoryLoad * 256 + sources.figures->cpuLoad.load()));
    return memory.ok;
}

// A load truncated toward zero, held at 255 when higher, so that a busy link never
// reads as an idle one; below 0 (or no number) it is 0.
int LoadByte(double load) {
    if (!(load > 0.0)) return 0;
    return load >= 255.0 ? 255 : static_cast<int>(load);
}

// Two adapters per register, the first in the high byte; a byte past the metered
// adapters is 0. Nothing is written without a metered adapter.
void PublishNetworkLoad(RegisterImageAreas& image, const SamplerFigures& figures) {
    int n = figures.adapterCount.load();
    if (n > kPublishedAdapters) n = kPublishedAdapters;
    for (int i = 0; i < n; i += 2) {
        int second = i + 1 < n ? LoadByte(figures.adapterLoad[i + 1].load()) : 0;
        SetHolding(image, reg::kNetLoad12 + static_cast<std::uint32_t>(i / 2),
                   BytePair(LoadByte(figures.adapterLoad[i].load()), second));
    }
}

void PublishLocalAddress(RegisterImageAreas& image, const char* lastLocalAddress) {
    // Bounded copy: the published text never reads past the 16-byte buffer.
    char address[kLocalAddressSize + 1] = {};
    std::memcpy(address, lastLocalAddress, kLocalAddressSize);
    WriteTextField(image, reg::kLocalAddress, reg::kTextFieldRegisters, address);
}

void PublishSessionFigures(RegisterImageAreas& image, const SessionFigures* sessions) {
    if (sessions == nullptr) return;
    SetHolding(image, reg::kSessionsOpen, static_cast<std::uint16_t>(sessions->open.load()));
    SetHolding(image, reg::kSessionsClosedForRoom, static_cast<std::uint16_t>(sessions->closedToMakeRoom.load()));
    SetHolding(image, reg::kConnectionsRefused, static_cast<std::uint16_t>(sessions->refused.load()));
}

// Returns whether the temperature was read.
bool PublishPackageTemperature(RegisterImageAreas& image, const StatusSources& sources) {
    const CpuInfoRecord& cpu = *sources.cpu;
    bool supported = IsSupportPackageTemperature(cpu);
    DebugMessage("\r\n IsSupportPackageTemperature = %d (%d, %d, %d)", supported ? 1 : 0,
                 static_cast<int>(cpu.maxStdLeaf), static_cast<int>(cpu.packageThermal),
                 static_cast<int>(cpu.generation));
    TemperatureReading temperature;
    if (supported && sources.driver != nullptr) {
        temperature = sources.live->temperature.Get([&sources] {
            TemperatureReading reading;
            reading.ok = ReadPackageTemperature(*sources.cpu, sources.driver, reading.celsius);
            return reading;
        });
    }
    SetHolding(image, reg::kPackageTemperature,
               temperature.ok ? static_cast<std::uint16_t>(temperature.celsius) : reg::kUnavailable);
    return temperature.ok;
}

bool AnyMonitorRead(const RegisterImageAreas& image) {
    for (const reg::BoardMonitorSlot& slot : reg::kBoardMonitorSlots) {
        if (GetHolding(image, slot.reg) != reg::kUnavailable) return true;
    }
    return false;
}

void MarkGood(ReadingAges& ages, FigureSource source, bool good) {
    if (good) ages.Good(source);
}

}  // namespace

void UpdateSystemStatus(RegisterImageAreas& image, const StatusSources& sources) {
    const LocalTime now = sources.clock();
    DebugMessage("<");
    SetHolding(image, reg::kHeartbeat, sources.live->heartbeat.Count());
    PublishDateAndTime(image, now);
    const bool memoryRead = PublishMemoryAndCpuLoad(image, sources);
    PublishNetworkLoad(image, *sources.figures);
    PublishLocalAddress(image, sources.lastLocalAddress);
    PublishSessionFigures(image, sources.sessions);
    const bool temperatureRead = PublishPackageTemperature(image, sources);
    ReadBoardMonitor(image, sources.board(), sources.fill != nullptr ? sources.fill->boardLibStatus : 0);
    if (sources.extended != nullptr) {
        ReadingAges& ages = *sources.extended->ages;
        MarkGood(ages, FigureSource::kMemory, memoryRead);
        MarkGood(ages, FigureSource::kPackageTemperature, temperatureRead);
        MarkGood(ages, FigureSource::kBoardMonitor, AnyMonitorRead(image));
        PublishExtendedFigures(image, *sources.extended);
    }
    DebugMessage(">");
}
