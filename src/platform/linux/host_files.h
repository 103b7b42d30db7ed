#pragma once

#include <string>

#include "platform/memory_status.h"

// Readers of the Linux files that describe the host. Each takes the root folder of the
// file system ("/" in the service) so that tests can point it at a fixture folder.

// PRETTY_NAME of etc/os-release, or of usr/lib/os-release when the first is missing;
// "Linux" when the file has no PRETTY_NAME. False when neither file can be read.
bool ReadOsReleaseName(const std::string& root, std::string& name);

// MemTotal and MemAvailable of proc/meminfo. False when either is missing.
bool ReadMeminfo(const std::string& root, MemoryStatus& status);

// Host name from proc/sys/kernel/hostname and the DNS domain (see network_names.h).
// False when the host name cannot be read.
bool ReadHostNames(const std::string& root, std::string& host, std::string& domain);
