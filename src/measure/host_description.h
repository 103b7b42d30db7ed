#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kHostTextSize = 32;  // 31 characters and the terminator

// Short operating-system edition text. False (text untouched) when the system cannot
// be described: outside the NT family or older than version 5 on Windows, no
// os-release file on Linux.
bool GetOsEditionText(char (&text)[kHostTextSize]);

// Total and available physical memory in MB. False (outputs untouched) when the
// memory status cannot be read.
bool GetMemoryMb(std::uint32_t* totalMb, std::uint32_t* availableMb);

// Copies the host name into host and the domain name into domain. False (both
// untouched) when the network parameters cannot be read.
bool GetHostAndDomain(char (&host)[kHostTextSize], char (&domain)[kHostTextSize]);

// Copies text into dest as a zero-terminated text of at most size - 1 bytes. A longer
// text is cut, and the cut never leaves half of a UTF-8 sequence at the end.
void CopyCutText(const std::string& text, char* dest, std::size_t size);
