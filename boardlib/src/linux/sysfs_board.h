#pragma once

#include <string>
#include <vector>

#include "board_identity.h"
#include "monitor_source.h"

namespace tesk4 {

// The readers take the file system root ("/" on a host, a fixture folder in tests).

// Identification from the kernel's DMI export (/sys/class/dmi/id) and, where readable,
// the SMBIOS entry point for the version. A missing or unreadable file leaves its entry
// empty; board_serial, for one, is readable by root only.
BoardIdentity ReadDmiIdentity(const std::string& root);

// Temperature, voltage and fan inputs under /sys/class/hwmon, numbered by kind in chip
// order (hwmon0, hwmon1, ...) and then channel order (temp1, temp2, ...).
std::vector<MonitorSource> FindHwmonSensors(const std::string& root);

}  // namespace tesk4
