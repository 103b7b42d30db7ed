#include "modbus/register_image.h"
#include "sysinfo/board_readings.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

void InitSystemInfo() {
    ClearRegisterImage();
    SetHolding(reg::kIdentMarker, 1);
    ReadBoardInfo();
}
