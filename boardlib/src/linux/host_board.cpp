/*
 * Passes an empty root, so the readers' paths start at /sys.
 */
#include "board_answers.h"
#include "linux/sysfs_board.h"

namespace tesk4 {

BoardIdentity ReadHostIdentity() { return ReadDmiIdentity(""); }

std::vector<MonitorSource> FindHostMonitors() { return FindHwmonSensors(""); }

}  // namespace tesk4
