#pragma once

#include <string>

// The operating-system edition text before it is cut to its field.
// Windows: the version record, GetNativeSystemInfo (or GetSystemInfo), GetProductInfo
// and the Server 2003 R2 metric, turned into text by BuildOsEditionText.
// Linux: PRETTY_NAME of /etc/os-release (or /usr/lib/os-release).
// False when the system cannot be described; text is then untouched.
bool ReadOsEditionText(std::string& text);
