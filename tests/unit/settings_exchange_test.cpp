// What the settings dialog reads, checks and writes: the file side and the order and
// rules of taking values from the controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program/settings_exchange.h"

namespace {

namespace fs = std::filesystem;

class SettingsFile {
public:
    explicit SettingsFile(const char* content) {
        path_ = (fs::temp_directory_path() / ("tesk_dialog_" + std::to_string(++serial_) + ".ini")).string();
        fs::remove(path_);
        if (content != nullptr) std::ofstream(path_, std::ios::binary) << content;
    }
    ~SettingsFile() { fs::remove(path_); }
    const char* path() const { return path_.c_str(); }
    // The lines of the file, without blank lines and line-end characters.
    std::string Lines() const {
        std::ifstream in(path_, std::ios::binary);
        std::string line;
        std::string all;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (!line.empty()) all += line + "|";
        }
        return all;
    }

private:
    static inline int serial_ = 0;
    std::string path_;
};

TEST(DialogSettingsFile, MissingFileGivesDefaultsAndWritingCreatesSixKeysInOrder) {
    SettingsFile file(nullptr);
    SettingsDialogValues values = ReadDialogSettings(file.path());
    EXPECT_EQ(values.description, "Description");
    EXPECT_EQ(values.location, "Location");
    EXPECT_EQ(values.tcpPort, 5111);
    EXPECT_EQ(values.dcAddress, "127.0.0.1");
    EXPECT_EQ(values.dcPort, 504);
    EXPECT_EQ(values.sendFreq, 0);
    EXPECT_FALSE(values.deviceIdentification);
    EXPECT_FALSE(values.readOnly);
    EXPECT_EQ(values.allow, "");
    EXPECT_EQ(values.metricsPort, "0");
    EXPECT_EQ(values.metricsAddress, "");
    WriteDialogSettings(file.path(), values);
    EXPECT_EQ(file.Lines(),
              "[SYSTEM]|DESC=Description|Location=Location|Port=5111|"
              "[DataCenter]|IP=127.0.0.1|Port=504|Send_Freq=0|");
}

TEST(DialogSettingsFile, ListsAreReplacedByTheOneHostShownAndOtherKeysKept) {
    SettingsFile file(
        "[SYSTEM]\r\nDESC=Pump room\r\nPort=6000\r\nExtra=kept\r\n"
        "[DataCenter]\r\nIP=10.0.0.1;10.0.0.2\r\nPORT=502;503\r\nSend_Freq=30;40\r\n");
    SettingsDialogValues values = ReadDialogSettings(file.path());
    EXPECT_EQ(values.description, "Pump room");
    EXPECT_EQ(values.location, "Location");
    EXPECT_EQ(values.tcpPort, 6000);
    EXPECT_EQ(values.dcPort, 502);  // "502;503" converts as atoi does
    EXPECT_EQ(values.sendFreq, 30);
    EXPECT_EQ(AddressToShow(values.dcAddress), "10.0.0.1");
    values.dcAddress = AddressToShow(values.dcAddress);  // what the control gives back
    WriteDialogSettings(file.path(), values);
    std::string lines = file.Lines();
    EXPECT_NE(lines.find("IP=10.0.0.1|"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("10.0.0.2"), std::string::npos) << lines;
    EXPECT_NE(lines.find("=502|"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("503"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Extra=kept|"), std::string::npos) << lines;
}

TEST(DialogSettingsFile, OptInSwitchesAreShownAsTheServiceReadsThemAndWrittenOnlyWhenUsed) {
    SettingsFile file(
        "[SYSTEM]\r\nDeviceIdentification=1\r\nExtendedFigures=yes\r\n[ACCESS]\r\nAllow=10.0.0.0/8\r\nReadOnly=0\r\n"
        "[METRICS]\r\nPort=9561\r\n[TLS]\r\nPort=802\r\nKey=tls/server.key\r\nPlainTCP=maybe\r\n");
    SettingsDialogValues values = ReadDialogSettings(file.path());
    EXPECT_EQ(values.tlsPort, "802");
    EXPECT_EQ(values.tlsKey, "tls/server.key");
    EXPECT_FALSE(values.plainTcp);  // a value the service cannot read is off
    EXPECT_TRUE(ReadDialogSettings(SettingsFile(nullptr).path()).plainTcp);
    EXPECT_TRUE(values.deviceIdentification);
    EXPECT_TRUE(values.extendedFigures);
    EXPECT_FALSE(values.readOnly);
    EXPECT_EQ(values.allow, "10.0.0.0/8");
    EXPECT_EQ(values.metricsPort, "9561");
    EXPECT_EQ(values.metricsAddress, "");
    values.deviceIdentification = false;  // switched off: written, as the key is there
    values.extendedFigures = false;
    values.readOnly = true;
    values.metricsAddress = "127.0.0.1";
    values.tlsCertificate = "tls/server.pem";
    WriteDialogSettings(file.path(), values);
    std::string lines = file.Lines();
    for (const char* line : {"|DeviceIdentification=0|", "|ExtendedFigures=0|", "|Allow=10.0.0.0/8|", "|ReadOnly=1|",
                             "[METRICS]|Port=9561|Address=127.0.0.1|",
                             "[TLS]|Port=802|Key=tls/server.key|PlainTCP=0|Certificate=tls/server.pem|"}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << " in " << lines;
    }

    // A file without them keeps its six keys when nothing is switched on.
    SettingsFile plain(nullptr);
    WriteDialogSettings(plain.path(), ReadDialogSettings(plain.path()));
    EXPECT_EQ(plain.Lines(),
              "[SYSTEM]|DESC=Description|Location=Location|Port=5111|"
              "[DataCenter]|IP=127.0.0.1|Port=504|Send_Freq=0|");
}

TEST(DialogSettingsFile, LongDescriptionIsWrittenWhole) {
    SettingsFile file(nullptr);
    SettingsDialogValues values;
    values.description = std::string(100, 'd');
    values.dcAddress = "127.0.0.1";
    WriteDialogSettings(file.path(), values);
    EXPECT_EQ(ReadDialogSettings(file.path()).description, std::string(100, 'd'));
}

TEST(DialogAddress, ShowsTheFirstItemWhenItIsADottedAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "127.0.0.1"},     {"10.0.0.1;10.0.0.2", "10.0.0.1"},
        {"192.168.1.20;", "192.168.1.20"}, {";10.0.0.2", ""},
        {"server.local", ""},           {"300.1.1.1", ""},
        {"", ""},                        {"1.2.3", ""},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(AddressToShow(value), shown) << value;
}

TEST(DialogInteger, OnlyWholeIntegersAreTaken) {
    const std::pair<const char*, long long> cases[] = {
        {"5111", 5111}, {"  42 ", 42}, {"-7", -7}, {"+60", 60}, {"0", 0},
        {"2147483647", 2147483647LL}, {"-2147483648", -2147483648LL},
        {"12ab", -1}, {"", -1}, {"  ", -1}, {"-", -1}, {"1 2", -1}, {"0x10", -1},
        {"2147483648", -1}, {"99999999999999999999", -1}, {"4.5", -1},
    };
    for (const auto& [text, expected] : cases) {
        int value = 12345;
        bool taken = ParseDialogInteger(text, &value);
        EXPECT_EQ(taken, expected != -1) << '"' << text << '"';
        if (taken) {
            EXPECT_EQ(value, expected) << text;
        }
    }
}

struct TakeCase {
    const char* what;
    std::map<int, std::string> changed;  // control texts that differ from the good ones
    int failingControl;
    const char* message;
};

TEST(DialogExchange, ValuesAreTakenInOrderAndTheFirstBadOneStops) {
    const std::map<int, std::string> good = {
        {kDescriptionEdit, "Desc"}, {kLocationEdit, "Loc"}, {kTcpPortEdit, "1001"},
        {kDataCenterPortEdit, "65535"}, {kSendFrequencyEdit, "60"},
        {kDeviceIdentificationCheck, "1"}, {kExtendedFiguresCheck, "1"}, {kReadOnlyCheck, "0"},
        {kAllowEdit, "127.0.0.1; 10.0.0.0/8"}, {kMetricsPortEdit, "65535"}, {kMetricsAddressEdit, ""},
        {kTlsPortEdit, "802"}, {kTlsCertificateEdit, "tls/server.pem"}, {kTlsKeyEdit, "tls/server.key"},
        {kTlsClientCaEdit, "tls/ca.pem"}, {kTlsCrlEdit, ""}, {kPlainTcpCheck, "0"}};
    const TakeCase cases[] = {
        {"all good at the bounds", {}, 0, ""},
        {"TCP port 1000", {{kTcpPortEdit, "1000"}}, kTcpPortEdit, "Enter an integer between 1001 and 65535."},
        {"TCP port 65536", {{kTcpPortEdit, "65536"}}, kTcpPortEdit, "Enter an integer between 1001 and 65535."},
        {"TCP port 12ab", {{kTcpPortEdit, "12ab"}}, kTcpPortEdit, "Enter an integer."},
        {"data-center port 0", {{kDataCenterPortEdit, "0"}}, kDataCenterPortEdit, "Enter an integer between 1 and 65535."},
        {"send period 61", {{kSendFrequencyEdit, "61"}}, kSendFrequencyEdit, "Enter an integer between 0 and 60."},
        {"send period -1", {{kSendFrequencyEdit, "-1"}}, kSendFrequencyEdit, "Enter an integer between 0 and 60."},
        {"empty data-center port", {{kDataCenterPortEdit, ""}}, kDataCenterPortEdit, "Enter an integer."},
        {"first failure wins", {{kTcpPortEdit, "x"}, {kSendFrequencyEdit, "99"}}, kTcpPortEdit, "Enter an integer."},
        {"access list item that is no address", {{kAllowEdit, "10.0.0.1;pump-room"}}, kAllowEdit,
         "\"pump-room\" is neither an IPv4 address nor a range."},
        {"metrics port 65536", {{kMetricsPortEdit, "65536"}}, kMetricsPortEdit, "Enter an integer between 0 and 65535."},
        {"metrics port text", {{kMetricsPortEdit, "95x"}}, kMetricsPortEdit, "Enter an integer."},
        {"metrics address that is no address", {{kMetricsAddressEdit, "metrics.local"}}, kMetricsAddressEdit,
         "Enter an IPv4 address such as 192.168.1.10, or nothing for every address."},
        {"TLS port 65536", {{kTlsPortEdit, "65536"}}, kTlsPortEdit, "Enter an integer between 0 and 65535."},
        {"plain port off without a TLS port", {{kTlsPortEdit, "0"}}, kPlainTcpCheck,
         "Without a TLS port the plain TCP port must serve Modbus."},
    };
    for (const TakeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<int, std::string> texts = good;
        for (const auto& [control, text] : c.changed) texts[control] = text;
        std::vector<int> asked;
        SettingsDialogValues values;
        values.sendFreq = -99;  // shows whether the send period was reached
        ExchangeFailure failure = TakeDialogValues(
            [&](int control) {
                asked.push_back(control);
                return texts.at(control);
            },
            values);
        EXPECT_EQ(failure.control, c.failingControl);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(values.description, "Desc");
        EXPECT_EQ(values.location, "Loc");
        // Controls are read in the dialog's order, none after the failing one.
        std::vector<int> order = {kDescriptionEdit, kLocationEdit, kTcpPortEdit,
                                  kDataCenterPortEdit, kSendFrequencyEdit, kDeviceIdentificationCheck,
                                  kExtendedFiguresCheck, kReadOnlyCheck, kAllowEdit, kMetricsPortEdit,
                                  kMetricsAddressEdit, kTlsPortEdit, kTlsCertificateEdit, kTlsKeyEdit,
                                  kTlsClientCaEdit, kTlsCrlEdit, kPlainTcpCheck};
        if (c.failingControl != 0) {
            order.erase(std::find(order.begin(), order.end(), c.failingControl) + 1, order.end());
        }
        EXPECT_EQ(asked, order);
        if (c.failingControl == 0) {
            EXPECT_EQ(values.tcpPort, 1001);
            EXPECT_EQ(values.dcPort, 65535);
            EXPECT_EQ(values.sendFreq, 60);
            EXPECT_TRUE(values.deviceIdentification);
            EXPECT_TRUE(values.extendedFigures);
            EXPECT_FALSE(values.readOnly);
            EXPECT_EQ(values.metricsPort, "65535");
            EXPECT_EQ(values.tlsPort, "802");
            EXPECT_EQ(values.tlsKey, "tls/server.key");
            EXPECT_FALSE(values.plainTcp);
        } else if (std::find(asked.begin(), asked.end(), kSendFrequencyEdit) == asked.end()) {
            EXPECT_EQ(values.sendFreq, -99);
        }
    }
}

}  // namespace
