// The Linux counterparts of -I, -U and -s, run through the real executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "server_under_test.h"

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST(LinuxServiceOptions, SettingsOptionNamesTheFileToEdit) {
    ServerUnderTest server(nullptr);
    int exitCode = -1;
    ASSERT_TRUE(server.RunToEnd({"-s"}, 10000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    std::string output = server.Output();
    EXPECT_NE(output.find("settings dialog is a Windows feature"), std::string::npos) << output;
    EXPECT_NE(output.find(server.folder() + "/TESKMod.ini"), std::string::npos) << output;
    EXPECT_FALSE(Exists(server.folder() + "/TESKMod.ini"));
    // Every section and key the server reads, each as a line of a settings file.
    const char* lines[] = {"\n[SYSTEM]\n", "\nDESC=\n", "\nLocation=\n", "\nPort=5111\n",
                           "\nDeviceIdentification=0\n", "\nExtendedFigures=0\n", "\n[DataCenter]\n", "\nIP=\n",
                           "\nPORT=504\n", "\nSend_Freq=300\n", "\n[ACCESS]\n", "\nAllow=\n",
                           "\nMaxSessionsPerAddress=0\n", "\nReadOnly=0\n", "\n[METRICS]\n",
                           "\nPort=\n", "\nAddress=\n", "\nCertificate=\n", "\nKey=\n", "\nClientCA=\n"};
    for (const char* line : lines) EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

TEST(LinuxServiceOptions, InstallWithoutSystemdSaysWhatToDoAndInstallsNothing) {
    if (Exists("/run/systemd/system")) GTEST_SKIP() << "systemd runs here: -I would install";
    ServerUnderTest server(nullptr);
    int exitCode = -1;
    ASSERT_TRUE(server.RunToEnd({"-I", "-l", "/tmp/tesk service.log"}, 10000, &exitCode));
    EXPECT_NE(exitCode, 0);
    std::string output = server.Output();
    EXPECT_NE(output.find("systemd is not running"), std::string::npos) << output;
    EXPECT_NE(output.find("systemctl enable --now teskmod.service"), std::string::npos) << output;
    EXPECT_NE(output.find("-l \"/tmp/tesk service.log\" -S"), std::string::npos) << output;
    EXPECT_NE(output.find("installation as service failed"), std::string::npos) << output;
    EXPECT_FALSE(Exists("/etc/systemd/system/teskmod.service"));

    // A relative log path is made absolute against the folder -I is run in: the unit's
    // service runs in "/".
    ASSERT_TRUE(server.RunToEnd({"-I", "-l", "logs/tesk.log"}, 10000, &exitCode));
    output = server.Output();
    EXPECT_NE(output.find("-l \"" + server.folder() + "/logs/tesk.log\" -S"), std::string::npos) << output;
}

// A control character in the log path would write lines of its own into the unit.
TEST(LinuxServiceOptions, InstallRefusesALogPathWithControlCharacters) {
    ServerUnderTest server(nullptr);
    for (const char* path : {"/tmp/tesk.log\nExecStartPre=/bin/sh -c id", "/tmp/tesk\r.log", "/tmp/tesk\t.log"}) {
        SCOPED_TRACE(path);
        int exitCode = -1;
        ASSERT_TRUE(server.RunToEnd({"-I", "-l", path}, 10000, &exitCode));
        EXPECT_EQ(exitCode, 87);
        EXPECT_NE(server.Output().find("log file path contains a control character: the service is not installed"),
                  std::string::npos)
            << server.Output();
        EXPECT_EQ(server.Output().find("systemd"), std::string::npos) << server.Output();
    }
}

TEST(LinuxServiceOptions, RemoveWithoutAnInstalledUnitSucceeds) {
    if (Exists("/etc/systemd/system/teskmod.service")) GTEST_SKIP() << "a unit is installed here";
    ServerUnderTest server(nullptr);
    int exitCode = -1;
    ASSERT_TRUE(server.RunToEnd({"-U"}, 10000, &exitCode));
    EXPECT_EQ(exitCode, 0) << server.Output();
}

TEST(LinuxServiceOptions, CommandsWorkBesideARunningServer) {
    ASSERT_EQ(StartSockets(), 0);
    std::uint16_t port = FreePort();
    std::string settings = "[SYSTEM]\nPort=" + std::to_string(port) + "\n";
    ServerUnderTest running(settings.c_str());
    ASSERT_TRUE(running.Start({"-S"}, port)) << running.Output();

    ServerUnderTest other(nullptr);
    int exitCode = -1;
    ASSERT_TRUE(other.RunToEnd({"-s"}, 10000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(other.Output().find("settings dialog is a Windows feature"), std::string::npos)
        << other.Output();
    if (!Exists("/etc/systemd/system/teskmod.service")) {
        ASSERT_TRUE(other.RunToEnd({"-U"}, 10000, &exitCode));
        EXPECT_EQ(exitCode, 0) << other.Output();
    }
    if (!Exists("/run/systemd/system")) {
        ASSERT_TRUE(other.RunToEnd({"-I"}, 10000, &exitCode));
        EXPECT_NE(other.Output().find("systemd is not running"), std::string::npos) << other.Output();
    }
    // Only a second server is refused.
    ASSERT_TRUE(other.RunToEnd({"-S"}, 10000, &exitCode));
    EXPECT_EQ(exitCode, 183);
    EXPECT_NE(other.Output().find("TESKMod Server is running already"), std::string::npos);
    EXPECT_TRUE(running.StillRunning());
}

}  // namespace
