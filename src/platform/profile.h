#pragma once

// Private-profile (INI) access to the settings file.
// Windows: GetPrivateProfileStringA / WritePrivateProfileStringA.
// Linux: our own reader and writer (ini_file.h) that follow the same rules.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_text.h"

// Copies the value of key in section (both without regard to case) into buffer, cut to
// size - 1 characters and zero-terminated; fallback when the file or key is missing.
// Returns the number of characters copied.
std::size_t ReadProfileValue(const char* section, const char* key, const char* fallback,
                              char* buffer, std::size_t size, const char* path);

// Sets key in section to value, keeping the rest of the file; creates the file and the
// section when missing. Returns false when the file cannot be written.
bool WriteProfileValue(const char* section, const char* key, const char* value,
                        const char* path);

// The whole value of key, however long: read again with a larger buffer until the reader
// no longer cuts it, up to limit characters. nullopt when the value is longer than limit,
// so a caller never takes a cut value for the whole.
std::optional<std::string> ReadWholeProfileValue(const char* section, const char* key,
                                                 const char* fallback, std::size_t limit,
                                                 const char* path);

// Every key line of section as written (IniSectionEntries), for a section whose key
// names are not known beforehand; nullopt when the file has no such section. Both
// targets read it with our own reader: the platform's section calls cannot tell an empty
// section from a missing one.
std::optional<std::vector<IniEntry>> ReadProfileSection(const char* section, const char* path);
