#pragma once

// The settings file read and written by our own code with the private-profile rules of
// ini_text.h. The Linux profile layer is this; on Windows it is checked against the
// real profile calls.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/ini_text.h"

std::size_t IniFileReadString(const char* section, const char* key, const char* fallback,
                              char* buffer, std::size_t size, const char* path);
bool IniFileWriteString(const char* section, const char* key, const char* value,
                        const char* path);

// The key lines of section (IniSectionEntries); nullopt when the file has no such
// section or cannot be read.
std::optional<std::vector<IniEntry>> IniFileReadSection(const char* section, const char* path);

// Whether the file begins with a UTF-8 byte-order mark (false when it cannot be read).
bool IniFileHasBom(const char* path);
