#include "modbus/register_image.h"
#include "sysinfo/register_map.h"
#include "sysinfo/system_info.h"

void InitSystemInfo() {
    ClearRegisterImage();
    SetHolding(reg::kIdentMarker, 1);
}
