#pragma once

// The settings dialog (template 129): edits TESKMod.ini next to the executable.

#include <windows.h>

#include <string>

#include "program/settings_exchange.h"

constexpr int kSettingsDialogTemplate = 129;

class CSetttingDlg {
public:
    explicit CSetttingDlg(HWND owner);
    // Runs the dialog modally; IDOK or IDCANCEL.
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    // Towards the controls (takeFromControls false) or from them with the range checks;
    // false when a value was refused (the message is shown and the edit has the focus).
    bool DoDataExchange(bool takeFromControls);
    void OnOkClicked();
    std::string ControlText(int control) const;

    HWND owner_;
    HWND window_ = nullptr;
    std::string m_iniPath;
    SettingsDialogValues m_values;  // description, location, ports and send period
};
