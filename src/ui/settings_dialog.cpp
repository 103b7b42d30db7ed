#include "ui/settings_dialog.h"

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "program/service_entry.h"
#include "program/settings_file.h"
#include "platform/socket.h"

namespace {

constexpr const char kOwnerTitle[] = "TESKMod Service";
// The application's title, as the framework's messages carry it.
constexpr const char kMessageCaption[] = "TESKModSvc";

// The address control takes and gives its four fields; its window text is not used,
// as not every implementation of the control keeps the two in step.
void ShowAddress(HWND window, const std::string& shown) {
    std::uint32_t address = 0;
    if (ParseIpv4(shown.c_str(), &address)) {
        SendDlgItemMessageA(window, kDataCenterAddress, IPM_SETADDRESS, 0, static_cast<LPARAM>(address));
    } else {
        SendDlgItemMessageA(window, kDataCenterAddress, IPM_CLEARADDRESS, 0, 0);
    }
}

// The address as dotted text; an empty control gives an empty text, blank fields in a
// partly filled one count as 0.
std::string AddressShown(HWND window) {
    DWORD address = 0;
    if (SendDlgItemMessageA(window, kDataCenterAddress, IPM_GETADDRESS, 0,
                            reinterpret_cast<LPARAM>(&address)) == 0) {
        return std::string();
    }
    char text[16];
    FormatIpv4(address, text);
    return text;
}

void SetCheck(HWND window, int control, bool on) {
    SendDlgItemMessageA(window, control, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool IsCheckBox(int control) {
    return control == kDeviceIdentificationCheck || control == kReadOnlyCheck || control == kPlainTcpCheck ||
           control == kExtendedFiguresCheck;
}

void SetNumber(HWND window, int control, int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    SetDlgItemTextA(window, control, text);
}

}  // namespace

CSetttingDlg::CSetttingDlg(HWND owner) : owner_(owner), m_iniPath(SettingsFilePath()) {}

INT_PTR CSetttingDlg::DoModal() {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kSettingsDialogTemplate),
                           owner_, DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CSetttingDlg::DialogProc(HWND window, UINT message, WPARAM wParam,
                                          LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CSetttingDlg*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->window_ = window;
        return dialog->OnInitDialog();
    }
    auto* dialog = reinterpret_cast<CSetttingDlg*>(GetWindowLongPtrA(window, DWLP_USER));
    if (dialog == nullptr || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    if (LOWORD(wParam) == IDOK) {
        dialog->OnOkClicked();
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {  // the CANCEL button, Escape and the close box
        EndDialog(window, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

BOOL CSetttingDlg::OnInitDialog() {
    m_values = ReadDialogSettings(m_iniPath.c_str());
    ShowAddress(window_, AddressToShow(m_values.dcAddress));
    DoDataExchange(false);
    SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;  // default focus: the first tab stop, OK
}

std::string CSetttingDlg::ControlText(int control) const {
    if (IsCheckBox(control)) {
        return SendDlgItemMessageA(window_, control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
    }
    HWND item = GetDlgItem(window_, control);
    std::vector<char> text(static_cast<std::size_t>(GetWindowTextLengthA(item)) + 1);
    GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
    return text.data();
}

bool CSetttingDlg::DoDataExchange(bool takeFromControls) {
    if (!takeFromControls) {
        SetDlgItemTextA(window_, kDescriptionEdit, m_values.description.c_str());
        SetDlgItemTextA(window_, kLocationEdit, m_values.location.c_str());
        SetNumber(window_, kTcpPortEdit, m_values.tcpPort);
        SetNumber(window_, kDataCenterPortEdit, m_values.dcPort);
        SetNumber(window_, kSendFrequencyEdit, m_values.sendFreq);
        SetCheck(window_, kDeviceIdentificationCheck, m_values.deviceIdentification);
        SetCheck(window_, kReadOnlyCheck, m_values.readOnly);
        SetCheck(window_, kExtendedFiguresCheck, m_values.extendedFigures);
        SetDlgItemTextA(window_, kAllowEdit, m_values.allow.c_str());
        SetDlgItemTextA(window_, kMetricsPortEdit, m_values.metricsPort.c_str());
        SetDlgItemTextA(window_, kMetricsAddressEdit, m_values.metricsAddress.c_str());
        SetDlgItemTextA(window_, kTlsPortEdit, m_values.tlsPort.c_str());
        SetDlgItemTextA(window_, kTlsCertificateEdit, m_values.tlsCertificate.c_str());
        SetDlgItemTextA(window_, kTlsKeyEdit, m_values.tlsKey.c_str());
        SetDlgItemTextA(window_, kTlsClientCaEdit, m_values.tlsClientCa.c_str());
        SetDlgItemTextA(window_, kTlsCrlEdit, m_values.tlsCrl.c_str());
        SetCheck(window_, kPlainTcpCheck, m_values.plainTcp);
        return true;
    }
    ExchangeFailure failure =
        TakeDialogValues([this](int control) { return ControlText(control); }, m_values);
    if (failure.control == 0) return true;
    MessageBoxA(window_, failure.message.c_str(), kMessageCaption, MB_OK | MB_ICONEXCLAMATION);
    HWND edit = GetDlgItem(window_, failure.control);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    return false;
}

void CSetttingDlg::OnOkClicked() {
    if (!DoDataExchange(true)) return;
    m_values.dcAddress = AddressShown(window_).substr(0, kAddressTextSize - 1);
    WriteDialogSettings(m_iniPath.c_str(), m_values);
    // A running service puts what it can in force at once; one that does not run reads
    // the file when it starts, so there is nothing to ask.
    AskServiceToReload();
    if (DoDataExchange(true)) EndDialog(window_, IDOK);
}

void ShowSettingsDialogForOwner() {
    HWND owner = FindWindowA(nullptr, kOwnerTitle);
    if (owner == nullptr) return;
    // The address control's class is registered with the internet classes.
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_WIN95_CLASSES | ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&classes);
    CSetttingDlg dialog(owner);
    dialog.DoModal();
}
