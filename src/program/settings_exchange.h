#pragma once

// What the settings dialog reads, checks and writes, apart from its window: the six
// settings with the dialog's defaults and the opt-in switches (device identification,
// access list, read-only, metrics endpoint), the order and rules by which values are
// taken from the controls, and the order of the writes on OK.

#include <functional>
#include <string>

// Control numbers of the dialog template (src/ui/settings_dialog.rc).
enum SettingsControl : int {
    kLocationEdit = 1000,
    kDescriptionEdit = 1001,
    kDataCenterAddress = 1002,
    kTcpPortEdit = 1003,
    kDataCenterPortEdit = 1004,
    kSendFrequencyEdit = 1005,
    kDeviceIdentificationCheck = 1006,
    kReadOnlyCheck = 1007,
    kAllowEdit = 1008,
    kMetricsPortEdit = 1009,
    kMetricsAddressEdit = 1010,
    kTlsPortEdit = 1020,
    kTlsCertificateEdit = 1021,
    kTlsKeyEdit = 1022,
    kTlsClientCaEdit = 1023,
    kTlsCrlEdit = 1024,
    kPlainTcpCheck = 1025,
    kExtendedFiguresCheck = 1026,
};

constexpr std::size_t kSettingsTextSize = 260;  // each value read from the file
constexpr std::size_t kAddressTextSize = 80;    // the address control's text on OK

struct SettingsDialogValues {
    std::string description = "Description";
    std::string location = "Location";
    int tcpPort = 5111;
    int dcPort = 504;
    int sendFreq = 0;
    std::string dcAddress;  // DataCenter/IP as read, or the control's text to write
    // The opt-in switches: the check boxes show what the service makes of the file; the
    // texts are shown as the file has them and checked on OK as the service reads them.
    bool deviceIdentification = false;  // SYSTEM/DeviceIdentification
    bool readOnly = false;              // ACCESS/ReadOnly
    bool extendedFigures = false;       // SYSTEM/ExtendedFigures
    std::string allow;                  // ACCESS/Allow
    std::string metricsPort = "0";      // METRICS/Port, 0: off
    std::string metricsAddress;         // METRICS/Address, empty: every address
    std::string tlsPort = "0";          // TLS/Port, 0: no TLS listener
    std::string tlsCertificate, tlsKey, tlsClientCa, tlsCrl;  // TLS/Certificate ... TLS/CRL
    bool plainTcp = true;               // TLS/PlainTCP
};

// Reads the six settings from iniPath, each with the dialog's default, and the opt-in
// switches.
SettingsDialogValues ReadDialogSettings(const char* iniPath);

// Writes SYSTEM/DESC, SYSTEM/Location, SYSTEM/Port, DataCenter/IP, DataCenter/Port and
// DataCenter/Send_Freq in that order; numbers as "%d". Then the opt-in keys
// (DeviceIdentification, ExtendedFigures, ReadOnly, Allow, METRICS/Port, METRICS/Address, the [TLS] port,
// files and PlainTCP), each only when
// it is switched on or set, or already in the file: a file that never had them keeps
// the six keys alone. Write failures are not reported.
void WriteDialogSettings(const char* iniPath, const SettingsDialogValues& values);

// What the address control shows for a DataCenter/IP value: the first item of the list
// when it is a dotted IPv4 address, otherwise nothing (an empty control).
std::string AddressToShow(const std::string& ipValue);

// An edit's integer: blanks around, one optional sign, at least one digit, nothing
// else, within the 32-bit range. False for anything else.
bool ParseDialogInteger(const std::string& text, int* value);

// Why taking the values stopped: the failing control and the message to show.
struct ExchangeFailure {
    int control = 0;  // 0: every value was taken
    std::string message;
};

// Takes the values from the controls, read through controlText (a check box reads "1"
// when checked), in the dialog's order: description, location, TCP port (1001..65535),
// data-center port (1..65535), send period (0..60), then device identification,
// extended figures, read-only, the access list (every item an address or a range), the metrics port
// (0..65535) and address (dotted IPv4 or nothing), the TLS port (0..65535), its four
// file paths (as written) and PlainTCP (off only with a TLS port). Stops at the first text that is not
// an integer ("Enter an integer.") or out of range ("Enter an integer between LOW and
// HIGH."), or that the service would not read; values taken before the failure stay
// taken. The address control is not read here.
ExchangeFailure TakeDialogValues(const std::function<std::string(int control)>& controlText,
                                 SettingsDialogValues& values);
