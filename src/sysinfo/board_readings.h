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
// image's board area (registers 206-355). The last step of InitSystemInfo.
void ReadBoardInfo(RegisterImageAreas& image, const BoardLibrary& library);

// The status the library's initialisation returned at the latest ReadBoardInfo (0
// before the first); 0 means the board library is ready. The monitor reads are skipped
// while it is not 0. Written and read with the image's lock held.
std::uint32_t LatestBoardLibStatus();

// Publishes the eighteen board monitor values (registers 30-42 and 50-54). Called from
// UpdateSystemStatus with the image's lock held.
void ReadBoardMonitor(RegisterImageAreas& image, const BoardLibrary& library);
