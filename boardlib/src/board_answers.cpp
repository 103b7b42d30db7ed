/*
 * Turns an identifier into a status and a value or text, using a HostBoard filled beforehand.
 * AnswerValue sends monitor identifiers to AnswerMonitor, which reads the sensor during the call,
 * and settles the others from the stored identity or constants. AnswerText checks the range and
 * leaves the buffer rules to CopyText. Nothing here locks, so the caller must keep the board
 * unchanged during a call.
 */
#include "board_answers.h"

#include <cstring>

#include "tesk4/tesk4.h"

namespace tesk4 {

namespace {

std::uint32_t Optional(const std::optional<std::uint32_t>& source, std::uint32_t* value) {
    if (!source) return TESK4_NOT_AVAILABLE;
    *value = *source;
    return TESK4_OK;
}

std::uint32_t AnswerMonitor(const HostBoard& board, std::uint32_t identifier,
                            std::uint32_t* value) {
    for (const MonitorSource& source : board.monitors) {
        if (source.identifier == identifier) return ReadMonitorSource(source, value);
    }
    // The identifier is in a monitor range, but the host has no sensor for that slot.
    return TESK4_NOT_AVAILABLE;
}

}  // namespace

bool IsMonitorId(std::uint32_t id) {
    return (id >= kTemperatureBase && id < kTemperatureBase + kTemperatureCount) ||
           (id >= kVoltageBase && id < kVoltageBase + kVoltageCount) ||
           (id >= kFanBase && id < kFanBase + kFanCount);
}

std::uint32_t AnswerValue(const HostBoard& board, std::uint32_t identifier,
                          std::uint32_t* value) {
    // Tested before the identifier, so the branches below can write through value.
    if (value == nullptr) return TESK4_BAD_ARGUMENT;
    if (IsMonitorId(identifier)) return AnswerMonitor(board, identifier, value);
    switch (identifier) {
        case kSpecVersionValue: return Optional(board.identity.smbiosVersion, value);
        case kChassisTypeValue: return Optional(board.identity.chassisType, value);
        case kMonitorCountValue:
            *value = static_cast<std::uint32_t>(board.monitors.size());
            return TESK4_OK;
        case kLibVersionValue:
            *value = kLibraryVersion;
            return TESK4_OK;
        case kFirmwareVersionValue: return Optional(board.identity.firmwareRelease, value);
        case kPnpIdValue:
        case kPlatformRevValue:
        case kDriverVersionValue: return TESK4_NOT_AVAILABLE;
        default: return TESK4_UNKNOWN_ID;
    }
}

std::uint32_t CopyText(std::string_view text, char* buffer, std::uint32_t* length) {
    if (buffer == nullptr || length == nullptr) return TESK4_BAD_ARGUMENT;
    if (text.empty()) return TESK4_NOT_AVAILABLE;
    // Equality fails too, because the zero needs a byte: 20 characters with *length 20 store 21
    // and copy nothing.
    if (text.size() >= *length) {
        *length = static_cast<std::uint32_t>(text.size() + 1);
        return TESK4_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *length = static_cast<std::uint32_t>(text.size());
    return TESK4_OK;
}

std::uint32_t AnswerText(const HostBoard& board, std::uint32_t identifier, char* buffer,
                         std::uint32_t* length) {
    // Also bounds the index into texts.
    if (identifier >= kTextCount) return TESK4_UNKNOWN_ID;
    return CopyText(board.identity.texts[identifier], buffer, length);
}

}  // namespace tesk4
