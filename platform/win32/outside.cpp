/*
 * Runs two small outside programs as module images. Each program's WinMain calls RunTool, which
 * ends at once with 0 if a window of its first class already exists. Otherwise it registers one
 * class per window, all using ToolProc. The first window becomes the owner of the windows made
 * after it. Then it pumps messages until WM_QUIT. ToolProc writes WM_USER and WM_DESTROY into the
 * process record under the window's class name. WM_DESTROY also posts quit, so destroying any one
 * of a tool's windows ends its loop with exit code 0. InstallOutsidePrograms makes both programs
 * startable from files.
 */
#include "platform/win32/outside.h"

#include <string>

#include "platform/win32/desktop.h"
#include "platform/win32/image.h"
#include "platform/win32/process.h"
#include "platform/win32/window.h"

namespace win32 {

namespace {

LRESULT ToolProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER || message == WM_DESTROY) {
        // Class names longer than the 63 characters this buffer holds would be cut off in the
        // record. The names used here are far shorter.
        char name[64] = "";
        GetClassName(window, name, sizeof name);
        RecordProcessEvent(std::string(name) + " got " + MessageName(message));
        // GetMessage then returns 0, and RunTool returns this 0 as the program's exit code.
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

struct ToolWindow {
    const char* className;
    const char* title;
    DWORD style;
    // The rectangle is in left, top, right, bottom form. CreateWindow receives it as a position
    // and a size: {600, 0, 640, 20} becomes a 40 by 20 window at (600, 0).
    RECT rect;
};

// Registers the classes, makes the windows (the first is the one that shows the tool runs) and
// runs the message loop; a second instance ends at once.
int RunTool(HINSTANCE instance, std::initializer_list<ToolWindow> windows)
{
    // Needs at least one window, because begin() is dereferenced. Finding the first class is
    // enough to treat the tool as already running.
    if (FindWindow(windows.begin()->className, nullptr))
        return 0;
    HWND main = 0;
    for (const ToolWindow& w : windows) {
        WNDCLASS wc{};
        wc.lpfnWndProc = &ToolProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(0, IDC_ARROW);
        wc.lpszClassName = w.className;
        // On failure it returns 1 without a message loop. Classes and windows made before the
        // failure stay as they are.
        if (!RegisterClass(&wc))
            return 1;
        const HWND made = CreateWindow(w.className, w.title, w.style, w.rect.left, w.rect.top,
                                       w.rect.right - w.rect.left, w.rect.bottom - w.rect.top, main, 0, instance, nullptr);
        if (!made)
            return 1;
        // Only the first window is kept, so every later window is created with it as parent.
        if (!main)
            main = made;
    }
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Here msg holds the WM_QUIT message, whose wParam carries the code given to PostQuitMessage.
    return int(msg.wParam);
}

int PowerSavingMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    return RunTool(instance, {{"QLT:DPMS", "DPMS", WS_POPUP, {0, 0, 0, 0}}});
}

int DesktopToolMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    return RunTool(instance, {{"QLT:QLDESKTP.MAIN", "QLDESKTP", WS_POPUP, {0, 0, 0, 0}},
                              {"QLT:QLDESKTP.BTN", "", WS_POPUP | WS_VISIBLE, {600, 0, 640, 20}}});
}

constexpr VersionString kPowerStrings[] = {
    {"CompanyName", "TORVANE"},
    {"FileDescription", "Monitor power saving"},
    {"FileVersion", "1.00"},
};
constexpr ImageVersion kPowerVersion{0x0409, 0x04E4, kPowerStrings};
// Only the program entry and the version block are set. The entry matters because CreateProcess
// refuses an image that has no winMain.
const ModuleImage kPowerImage = {"QLDPMS.EXE", nullptr, nullptr, {}, {}, &PowerSavingMain, {}, {}, &kPowerVersion};

constexpr VersionString kDesktopStrings[] = {
    {"CompanyName", "TORVANE"},
    {"FileDescription", "Desktop tool"},
    {"FileVersion", "1.00"},
};
constexpr ImageVersion kDesktopVersion{0x0409, 0x04E4, kDesktopStrings};
const ModuleImage kDesktopImage = {"QLDESKTP.EXE", nullptr, nullptr, {}, {}, &DesktopToolMain, {}, {}, &kDesktopVersion};

} // namespace

const ModuleImage& PowerSavingToolImage() { return kPowerImage; }
const ModuleImage& DesktopToolImage() { return kDesktopImage; }

// Stops at the first file that fails to be written. An image already registered stays registered,
// and the desktop tool's file is not written if the power-saving tool's file fails.
bool InstallOutsidePrograms(std::string_view folder)
{
    const std::string base(folder);
    for (const auto& [image, file] : {std::pair{&kPowerImage, "qldpms.exe"}, std::pair{&kDesktopImage, "qldesktp.exe"}}) {
        RegisterModuleImage(*image, ImageReach::FromFile);
        if (!InstallImageFile(*image, base + "\\" + file))
            return false;
    }
    return true;
}

} // namespace win32
