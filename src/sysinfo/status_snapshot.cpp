#include <mutex>

#include "modbus/register_image.h"
#include "sysinfo/board_readings.h"
#include "sysinfo/system_info.h"

void UpdateSystemStatus() {
    std::lock_guard<std::recursive_mutex> hold(DataLock);
    ReadBoardMonitor();
}
