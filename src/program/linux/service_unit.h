#pragma once

// The systemd unit that runs the server as the Linux counterpart of the Windows service.

#include <string>

constexpr const char kServiceUnitName[] = "teskmod.service";
constexpr const char kServiceUnitFolder[] = "/etc/systemd/system";

// The unit's text for executablePath; with a non-empty logPath the server is started
// with -l logPath before -S (options after -S are not read). Both paths are quoted and
// escaped for systemd's command-line rules.
std::string ServiceUnitText(const std::string& executablePath, const std::string& logPath);

// One argument of ExecStart= in double quotes: backslash and quote escaped, "%" doubled
// (systemd would read it as a specifier), "$" doubled (a variable otherwise).
std::string QuoteUnitArgument(const std::string& argument);
