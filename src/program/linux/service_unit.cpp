#include "program/linux/service_unit.h"

std::string QuoteUnitArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '%' || c == '$') quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

std::string ServiceUnitText(const std::string& executablePath, const std::string& logPath) {
    std::string command = QuoteUnitArgument(executablePath);
    if (!logPath.empty()) command += " -l " + QuoteUnitArgument(logPath);
    command += " -S";
    return "[Unit]\n"
           "Description=Orvanta TESK Server (TESKMod Modbus TCP service)\n"
           "After=network-online.target\n"
           "Wants=network-online.target\n"
           "\n"
           "[Service]\n"
           "Type=notify\n"
           "NotifyAccess=main\n"
           "ExecStart=" + command + "\n"
           "WatchdogSec=30\n"
           "Restart=on-failure\n"
           "RestartSec=5\n"
           "ExecReload=/bin/kill -HUP $MAINPID\n"
           "\n"
           "[Install]\n"
           "WantedBy=multi-user.target\n";
}
