#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "board_identity.h"
#include "monitor_source.h"

namespace tesk4 {

// The host's identification and sensors as one library state.
struct HostBoard {
    BoardIdentity identity;
    std::vector<MonitorSource> monitors;
};

// Reads the host's identification tables and finds its sensors (per platform).
BoardIdentity ReadHostIdentity();

// TeskBoardGetValue's answer for an initialised library.
std::uint32_t AnswerValue(const HostBoard& board, std::uint32_t identifier, std::uint32_t* value);

// TeskBoardGetStringA's answer for an initialised library.
std::uint32_t AnswerText(const HostBoard& board, std::uint32_t identifier, char* buffer,
                         std::uint32_t* length);

// Copies text into a caller's buffer of *length bytes under the library's buffer rules
// (see tesk4.h). An empty text is answered TESK4_NOT_AVAILABLE.
std::uint32_t CopyText(std::string_view text, char* buffer, std::uint32_t* length);

}  // namespace tesk4
