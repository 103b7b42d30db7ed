#pragma once

#include <cstdint>

#include "sysinfo/register_image.h"

// The board library's three calls. The product always uses the library linked at load
// time (Tesk4Library); the table exists so the readers can be exercised on other answers.
struct BoardLibrary {
    std::uint32_t (*initialize)();
    std::uint32_t (*getValue)(std::uint32_t identifier, std::uint32_t* value);
    std::uint32_t (*getString)(std::uint32_t identifier, char* buffer, std::uint32_t* length);
};
const BoardLibrary& Tesk4Library();

// Initialises the board library and publishes its identification values and texts in
// image's board area (registers 206-355). The last step of InitSystemInfo. Returns the
// status the initialisation gave: 0 means the board library is ready.
std::uint32_t ReadBoardInfo(RegisterImageAreas& image, const BoardLibrary& library);

// Publishes the eighteen board monitor values (registers 30-42 and 50-54); they read as
// failed without asking the library while boardLibStatus, the latest ReadBoardInfo's, is
// not 0. Called from UpdateSystemStatus with the image's lock held.
void ReadBoardMonitor(RegisterImageAreas& image, const BoardLibrary& library, std::uint32_t boardLibStatus);
