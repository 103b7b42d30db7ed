// The systemd unit written by -I on Linux.
#include <gtest/gtest.h>

#include <string>

#include "program/linux/service_unit.h"

namespace {

std::string ExecStart(const std::string& unit) {
    std::size_t at = unit.find("\nExecStart=");
    if (at == std::string::npos) return "";
    at += 11;
    return unit.substr(at, unit.find('\n', at) - at);
}

TEST(ServiceUnit, RunsTheServerWithTheLogPathBeforeDashS) {
    const struct {
        const char* exe;
        const char* log;
        const char* execStart;
    } cases[] = {
        {"/opt/teskmod/TESKModSvc", "", "\"/opt/teskmod/TESKModSvc\" -S"},
        {"/opt/tesk mod/TESKModSvc", "/var/log/tesk mod.log",
         "\"/opt/tesk mod/TESKModSvc\" -l \"/var/log/tesk mod.log\" -S"},
        {"/opt/a\"b\\c/TESKModSvc", "/tmp/100%$HOME.log",
         "\"/opt/a\\\"b\\\\c/TESKModSvc\" -l \"/tmp/100%%$$HOME.log\" -S"},
    };
    for (const auto& c : cases) {
        std::string unit = ServiceUnitText(c.exe, c.log);
        EXPECT_EQ(ExecStart(unit), c.execStart) << unit;
        EXPECT_NE(unit.find("\n[Install]\nWantedBy=multi-user.target\n"), std::string::npos);
        // A server that ends because its port is taken is started again, after a pause
        // long enough that systemd never gives up on it for starting too often.
        EXPECT_NE(unit.find("\nRestart=on-failure\nRestartSec=5\n"), std::string::npos);
        // systemd learns readiness and liveness from the server itself.
        for (const char* line : {"\nType=notify\n", "\nNotifyAccess=main\n", "\nWatchdogSec=30\n"}) {
            EXPECT_NE(unit.find(line), std::string::npos) << line;
        }
        // "systemctl reload" sends the server SIGHUP: $MAINPID is systemd's, not escaped.
        EXPECT_NE(unit.find("\nExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos);
    }
}

}  // namespace
