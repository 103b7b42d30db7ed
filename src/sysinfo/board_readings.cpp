#include "sysinfo/board_readings.h"

#include <cstring>
#include <iterator>

#include "diagnostics/diagnostics.h"
#include "sysinfo/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/text_field.h"
#include "tesk4/tesk4.h"

namespace {

constexpr std::uint32_t kBoardTextBufferSize = 128;

struct BoardValueRead {
    std::uint32_t identifier;
    std::uint32_t reg;
    const char* successTrace;  // nullptr: no trace
};

// Read in this order; the last one's failure is traced with the library's status.
constexpr BoardValueRead kBoardValues[] = {
    {0, reg::kBoardSpecVersion, "\r\nGET_SPEC_VERSION = %d"},
    {1, reg::kBoardValue1, nullptr},
    {2, reg::kBoardValue2, nullptr},
    {3, reg::kBoardPnpId, "\r\nBOARD_PNPID_VAL = %d"},
    {4, reg::kBoardPlatformRev, "\r\nBOARD_PLATFORM_REV_VAL = %d"},
    {0x10000, reg::kBoardDriverVersion, "\r\n BOARD_DRIVER_VERSION_VAL = %d"},
    {0x10001, reg::kBoardLibVersion, "\r\n BOARD_LIB_VERSION_VAL = %d"},
    {0x10002, reg::kBoardFirmwareVersion, "\r\n BOARD_FIRMWARE_VERSION_VAL = %d"},
};
constexpr const char kLastValueFailureTrace[] = "\r\n BOARD_FIRMWARE_VERSION_VAL Error = %d";

struct BoardTextRead {
    std::uint32_t identifier;
    std::uint32_t reg;
    const char* successTrace;
};

constexpr BoardTextRead kBoardTexts[] = {
    {0, reg::kBoardManufacturerText, "\r\n BOARD_MANUFACTURER_STR = %s"},
    {1, reg::kBoardNameText, "\r\n BOARD_NAME_STR = %s"},
    {2, reg::kBoardRevisionText, "\r\n BOARD_REVISION_STR = %s"},
    {3, reg::kBoardSerialText, "\r\n BOARD_SERIAL_STR = %s"},
    {4, reg::kBoardBiosRevisionText, "\r\n BOARD_BIOS_REVISION_STR = %s"},
    {5, reg::kBoardHwRevisionText, "\r\n BOARD_HW_REVISION_STR = %s"},
    {6, reg::kBoardPlatformTypeText, "\r\n BOARD_PLATFORM_TYPE_STR = %s"},
};

void ReadBoardValues(RegisterImageAreas& image, const BoardLibrary& library) {
    for (const BoardValueRead& read : kBoardValues) {
        std::uint32_t value = 0;
        std::uint32_t status = library.getValue(read.identifier, &value);
        if (status == 0) {
            SetHolding(image, read.reg, static_cast<std::uint16_t>(value & 0xFFFF));
            if (read.successTrace != nullptr) {
                DebugMessage(read.successTrace, static_cast<int>(value));
            }
        } else {
            SetHolding(image, read.reg, reg::kUnavailable);
            if (&read == &kBoardValues[std::size(kBoardValues) - 1]) {
                DebugMessage(kLastValueFailureTrace, static_cast<int>(status));
            }
        }
    }
}

void ReadBoardTexts(RegisterImageAreas& image, const BoardLibrary& library) {
    char buffer[kBoardTextBufferSize];
    for (const BoardTextRead& read : kBoardTexts) {
        std::memset(buffer, 0, sizeof(buffer));
        std::uint32_t length = sizeof(buffer);
        if (library.getString(read.identifier, buffer, &length) != 0) {
            SetHolding(image, read.reg, 0);
            continue;
        }
        // The library promises a terminated text; a last zero keeps the trace inside the
        // buffer even when it breaks that promise.
        buffer[sizeof(buffer) - 1] = '\0';
        WriteTextField(image, read.reg, reg::kBoardSlotRegisters, buffer);
        DebugMessage(read.successTrace, buffer);
    }
}

std::uint32_t CallInitialize() { return TeskLibInitialize(); }
std::uint32_t CallGetValue(std::uint32_t identifier, std::uint32_t* value) {
    return TeskBoardGetValue(identifier, value);
}
std::uint32_t CallGetString(std::uint32_t identifier, char* buffer, std::uint32_t* length) {
    return TeskBoardGetStringA(identifier, buffer, length);
}

}  // namespace

const BoardLibrary& Tesk4Library() {
    static const BoardLibrary library{CallInitialize, CallGetValue, CallGetString};
    return library;
}

std::uint32_t ReadBoardInfo(RegisterImageAreas& image, const BoardLibrary& library) {
    const std::uint32_t status = library.initialize();
    DebugMessage("\r\n Init = %d ", static_cast<int>(status));
    if (status != 0) {
        // The text slots stay as the fill left them: zero.
        for (const BoardValueRead& read : kBoardValues) SetHolding(image, read.reg, reg::kUnavailable);
        return status;
    }
    ReadBoardValues(image, library);
    ReadBoardTexts(image, library);
    return status;
}

void ReadBoardMonitor(RegisterImageAreas& image, const BoardLibrary& library, std::uint32_t boardLibStatus) {
    for (const reg::BoardMonitorSlot& slot : reg::kBoardMonitorSlots) {
        std::uint32_t value = 0;
        bool ok = boardLibStatus == 0 && library.getValue(slot.identifier, &value) == 0;
        SetHolding(image, slot.reg, ok ? static_cast<std::uint16_t>(value & 0xFFFF) : reg::kUnavailable);
    }
}
