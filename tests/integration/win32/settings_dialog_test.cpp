// The settings dialog of the real executable (-s), owned by a window titled
// "TESKMod Service" in this process and driven through its controls.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "polling.h"
#include "server_under_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kLocation = 1000, kDescription = 1001, kAddress = 1002, kTcpPort = 1003,
              kDcPort = 1004, kSendFreq = 1005, kDeviceIdentification = 1006, kReadOnly = 1007,
              kAllow = 1008, kMetricsPort = 1009, kMetricsAddress = 1010, kExtendedFigures = 1026;

// The owner: a top-level window titled "TESKMod Service" with a message loop of its own,
// as the other program that shows the dialog would have.
class OwnerWindow {
public:
    OwnerWindow() {
        thread_ = std::thread([this] { Run(); });
        Within(10000ms, [this] { return window_ != nullptr; });
    }
    ~OwnerWindow() {
        if (window_ != nullptr) PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(window, message, wParam, lParam);
    }
    void Run() {
        WNDCLASSA type{};
        type.lpfnWndProc = Procedure;
        type.hInstance = GetModuleHandleA(nullptr);
        type.lpszClassName = "TeskOwnerForTests";
        type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        RegisterClassA(&type);
        HWND window = CreateWindowExA(0, type.lpszClassName, "TESKMod Service", WS_OVERLAPPEDWINDOW,
                                      0, 0, 640, 560, nullptr, nullptr, type.hInstance, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        window_ = window;
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    std::thread thread_;
    std::atomic<HWND> window_{nullptr};
};

BOOL CALLBACK CollectText(HWND child, LPARAM param) {
    char cls[32] = {};
    char text[512] = {};
    GetClassNameA(child, cls, sizeof(cls));
    if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextA(child, text, sizeof(text)) > 0) {
        *reinterpret_cast<std::string*>(param) += text;
    }
    return TRUE;
}

BOOL CALLBACK FindIcon(HWND child, LPARAM param) {
    if (SendMessageA(child, STM_GETICON, 0, 0) != 0) *reinterpret_cast<bool*>(param) = true;
    return TRUE;
}

// Adds one field of the address control, with its left edge, to a list of them.
// A named callback: the 32-bit build needs its stdcall convention, which a lambda lacks.
BOOL CALLBACK CollectField(HWND edit, LPARAM param) {
    char text[8] = {};
    RECT place{};
    SendMessageA(edit, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text));
    GetWindowRect(edit, &place);
    reinterpret_cast<std::vector<std::pair<LONG, std::string>>*>(param)->emplace_back(place.left, text);
    return TRUE;
}

// Saves the whole screen as a bitmap file (for a look at the dialog).
void SaveScreen(const std::string& path) {
    HDC screen = GetDC(nullptr);
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{sizeof(info), width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::string pixels(static_cast<std::size_t>(((width * 3 + 3) & ~3) * height), '\0');
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    BITMAPFILEHEADER file{0x4D42, static_cast<DWORD>(sizeof(BITMAPFILEHEADER) + sizeof(info) + pixels.size()), 0, 0,
                          sizeof(BITMAPFILEHEADER) + sizeof(info)};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = (fs::temp_directory_path() / ("tesk dialog " + std::to_string(GetCurrentProcessId()) + "_" +
                                                 std::to_string(++serial_)))
                      .string();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        exe_ = folder_ + "\\" + ServerExecutableName();
        CopyServerInto(folder_);
        ini_ = folder_ + "\\TESKMod.ini";
    }
    void TearDown() override {
        if (dialog_ != nullptr && IsWindow(dialog_)) PostMessageA(dialog_, WM_COMMAND, IDCANCEL, 0);
        int code = 0;
        if (child_.id != 0 && !WaitChild(child_, 10000, &code)) KillChild(child_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void WriteSettings(const char* body) { std::ofstream(ini_, std::ios::binary) << body; }
    bool SettingsExist() const { return fs::exists(ini_); }
    // The settings file's lines joined with "|", blank lines left out.
    std::string SettingsLines() const {
        std::ifstream in(ini_, std::ios::binary);
        std::string line, all;
        while (std::getline(in, line)) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (!line.empty()) all += line + "|";
        }
        return all;
    }

    // Starts -s and waits for the dialog of that process.
    HWND Open() {
        if (!LaunchChild(exe_, {"-s"}, folder_, folder_ + "\\output.txt", &child_)) return nullptr;
        DWORD pid = GetProcessId(reinterpret_cast<HANDLE>(child_.id));
        Within(20000ms, [&] {
            HWND found = FindWindowA("#32770", "Setting Dialog");
            DWORD owner = 0;
            if (found != nullptr) GetWindowThreadProcessId(found, &owner);
            if (owner == pid && IsWindowVisible(found)) dialog_ = found;
            return dialog_ != nullptr;
        });
        return dialog_;
    }
    std::string Text(int control) const {
        if (control == kAddress) return AddressFields();
        char text[512] = {};
        GetDlgItemTextA(dialog_, control, text, sizeof(text));
        return text;
    }
    // The four fields of the address control as a user sees them, joined with dots.
    std::string AddressFields() const {
        std::vector<std::pair<LONG, std::string>> fields;
        EnumChildWindows(GetDlgItem(dialog_, kAddress), CollectField, reinterpret_cast<LPARAM>(&fields));
        std::sort(fields.begin(), fields.end());
        std::string joined;
        for (const auto& [left, text] : fields) joined += (joined.empty() ? "" : ".") + text;
        return joined;
    }
    void SetText(int control, const std::string& text) { SetDlgItemTextA(dialog_, control, text.c_str()); }
    void Click(int control) {
        PostMessageA(dialog_, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog_, control)));
    }
    HWND Focus() const {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof(gui);
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog_, nullptr), &gui);
        return gui.hwndFocus;
    }
    // Waits for the program's end; its exit code, or -1.
    int Ended() {
        int code = -1;
        if (!WaitChild(child_, 15000, &code)) return -1;
        return code;
    }

    OwnerWindow owner_;
    std::string folder_, exe_, ini_;
    ChildProcess child_;
    HWND dialog_ = nullptr;
    static inline int serial_ = 0;
};

TEST_F(SettingsDialog, WithoutSettingsFileShowsDefaultsAndOkWritesSixKeys) {
    ASSERT_NE(owner_.window(), nullptr);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(GetWindow(dialog_, GW_OWNER), owner_.window());
    EXPECT_TRUE(GetWindowLongA(dialog_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(Focus(), GetDlgItem(dialog_, IDOK));
    const std::pair<int, const char*> shown[] = {
        {kDescription, "Description"}, {kLocation, "Location"}, {kTcpPort, "5111"},
        {kAddress, "127.0.0.1"}, {kDcPort, "504"}, {kSendFreq, "0"}};
    for (const auto& [control, text] : shown) EXPECT_EQ(Text(control), text) << control;
    if (const char* shot = std::getenv("TESK_DIALOG_SCREENSHOT")) {
        std::this_thread::sleep_for(1500ms);  // let every control paint
        SaveScreen(shot);
    }

    Click(IDOK);
    EXPECT_EQ(Ended(), 0);
    EXPECT_EQ(SettingsLines(),
              "[SYSTEM]|DESC=Description|Location=Location|Port=5111|"
              "[DataCenter]|IP=127.0.0.1|Port=504|Send_Freq=0|");
}

TEST_F(SettingsDialog, ValuesAtTheBoundsAreWritten) {
    ASSERT_NE(Open(), nullptr);
    SetText(kDescription, std::string(100, 'd'));
    SetText(kTcpPort, "65535");
    SetText(kDcPort, "1");
    SetText(kSendFreq, "60");
    Click(IDOK);
    EXPECT_EQ(Ended(), 0);
    EXPECT_EQ(SettingsLines(), "[SYSTEM]|DESC=" + std::string(100, 'd') +
                                   "|Location=Location|Port=65535|[DataCenter]|IP=127.0.0.1|Port=1|Send_Freq=60|");
}

TEST_F(SettingsDialog, RefusedValueShowsTheMessageFocusesTheEditAndWritesNothing) {
    const struct {
        int control;
        const char* text;
        const char* message;
    } cases[] = {
        {kTcpPort, "1000", "Enter an integer between 1001 and 65535."},
        {kTcpPort, "65536", "Enter an integer between 1001 and 65535."},
        {kDcPort, "0", "Enter an integer between 1 and 65535."},
        {kSendFreq, "61", "Enter an integer between 0 and 60."},
        {kTcpPort, "12ab", "Enter an integer."},
        {kAllow, "10.0.0.1;pump", "\"pump\" is neither an IPv4 address nor a range."},
        {kMetricsPort, "70000", "Enter an integer between 0 and 65535."},
        {kMetricsAddress, "metrics.local", "Enter an IPv4 address such as 192.168.1.10, or nothing for every address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dialog_ = nullptr;
        ASSERT_NE(Open(), nullptr);
        SetText(c.control, c.text);
        Click(IDOK);
        HWND box = nullptr;
        ASSERT_TRUE(Within(10000ms, [&] { return (box = FindWindowA("#32770", "TESKModSvc")) != nullptr; }));
        std::string message;
        EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&message));
        EXPECT_EQ(message, c.message);
        bool icon = false;
        EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&icon));
        EXPECT_TRUE(icon);
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(Within(10000ms, [&] { return Focus() == GetDlgItem(dialog_, c.control); }));
        EXPECT_TRUE(IsWindow(dialog_));  // still open
        EXPECT_FALSE(SettingsExist());
        Click(IDCANCEL);
        EXPECT_EQ(Ended(), 0);
        EXPECT_FALSE(SettingsExist());
    }
}

TEST_F(SettingsDialog, CancelEscapeAndCloseWriteNothing) {
    const char* original = "[SYSTEM]\r\nPort=6000\r\n";
    const std::pair<const char*, void (*)(HWND)> endings[] = {
        {"CANCEL", [](HWND d) {
             PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDCANCEL)));
         }},
        {"Escape", [](HWND d) { PostMessageA(GetDlgItem(d, kTcpPort), WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"close box", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& [what, end] : endings) {
        SCOPED_TRACE(what);
        WriteSettings(original);
        dialog_ = nullptr;
        ASSERT_NE(Open(), nullptr);
        EXPECT_EQ(Text(kTcpPort), "6000");
        SetText(kTcpPort, "7000");
        SetText(kDescription, "changed");
        end(dialog_);
        EXPECT_EQ(Ended(), 0);
        EXPECT_EQ(SettingsLines(), "[SYSTEM]|Port=6000|");
    }
}

TEST_F(SettingsDialog, OptInSwitchesAreShownAndWritten) {
    WriteSettings("[SYSTEM]\r\nDeviceIdentification=1\r\n[ACCESS]\r\nAllow=10.0.0.0/8\r\n[METRICS]\r\nPort=9561\r\n");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kDeviceIdentification, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kReadOnly, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendDlgItemMessageA(dialog_, kExtendedFigures, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(Text(kAllow), "10.0.0.0/8");
    EXPECT_EQ(Text(kMetricsPort), "9561");
    EXPECT_EQ(Text(kMetricsAddress), "");
    SendDlgItemMessageA(dialog_, kReadOnly, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageA(dialog_, kExtendedFigures, BM_SETCHECK, BST_CHECKED, 0);
    SetText(kMetricsAddress, "127.0.0.1");
    Click(IDOK);
    EXPECT_EQ(Ended(), 0);
    std::string lines = SettingsLines();
    for (const char* line : {"|DeviceIdentification=1|", "|ExtendedFigures=1|", "|Allow=10.0.0.0/8|ReadOnly=1|",
                             "[METRICS]|Port=9561|Address=127.0.0.1|"}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << " in " << lines;
    }
}

TEST_F(SettingsDialog, TwoHostListIsReplacedByTheAddressShown) {
    WriteSettings("[DataCenter]\r\nIP=10.0.0.1;10.0.0.2\r\nPORT=502;503\r\n");
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Text(kAddress), "10.0.0.1");
    EXPECT_EQ(Text(kDcPort), "502");
    Click(IDOK);
    EXPECT_EQ(Ended(), 0);
    std::string lines = SettingsLines();
    EXPECT_NE(lines.find("|IP=10.0.0.1|"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("10.0.0.2"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("503"), std::string::npos) << lines;
}

TEST(SettingsDialogOwner, WithoutTheOwnerWindowNothingIsShown) {
    ASSERT_EQ(FindWindowA(nullptr, "TESKMod Service"), nullptr);
    ServerUnderTest server(nullptr);
    int exitCode = -1;
    ASSERT_TRUE(server.RunToEnd({"-s"}, 15000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(fs::exists(server.folder() + "/TESKMod.ini"));
}

}  // namespace
