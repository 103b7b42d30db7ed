#pragma once

// What the settings dialog reads, checks and writes, apart from its window: the six
// settings with the dialog's defaults, the order and rules by which values are taken
// from the controls, and the order of the writes on OK.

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
};

// Reads the six settings from iniPath, each with the dialog's default.
SettingsDialogValues ReadDialogSettings(const char* iniPath);

// Writes SYSTEM/DESC, SYSTEM/Location, SYSTEM/Port, DataCenter/IP, DataCenter/Port and
// DataCenter/Send_Freq in that order; numbers as "%d". Write failures are not reported.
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

// Takes the values from the controls, read through controlText, in the dialog's order:
// description, location, TCP port (1001..65535), data-center port (1..65535), send
// period (0..60). Stops at the first text that is not an integer ("Enter an integer.")
// or out of range ("Enter an integer between LOW and HIGH."); values taken before the
// failure stay taken. The address control is not read here.
ExchangeFailure TakeDialogValues(const std::function<std::string(int control)>& controlText,
                                 SettingsDialogValues& values);
