/*
 * A small windowed program that lives only as a tray icon and records each step it takes as a
 * process event. Its hidden window builds a display-modes menu on creation, loads a context menu
 * from resource 107, and adds the icon. On callback messages it starts timers: a left press opens
 * the modes menu after 500 ms unless a double click cancels it and opens Properties, and a right
 * press opens the context menu after 100 ms. Save and Load commands open file dialogs. Exit
 * destroys the window, which removes the icon, frees the menus and ends the message loop.
 */
#include "platform/win32/tray_program.h"

#include <cstring>
#include <string>

#include "platform/win32/desktop.h"
#include "platform/win32/filedlg.h"
#include "platform/win32/files.h"
#include "platform/win32/gdi.h"
#include "platform/win32/menu.h"
#include "platform/win32/process.h"
#include "platform/win32/tray.h"

namespace win32 {
namespace {

constexpr UINT kIconId = 103;
constexpr UINT kCallback = WM_USER + 100;
constexpr UINT kClickTimer = 1, kContextTimer = 2;
// These ids match the MENUITEM ids in kContextTemplate.
constexpr UINT kProperties = 40002, kExit = 40006, kSave = 40010, kLoad = 40011;
constexpr const char* kClass = "TRAYPROG";

constexpr const char kContextTemplate[] = "POPUP Tray\n"
                                          "  MENUITEM 40002 &Properties\n"
                                          "  MENUITEM 40010 &Save...\n"
                                          "  MENUITEM 40011 &Load...\n"
                                          "  SEPARATOR\n"
                                          "  MENUITEM 40006 E&xit\n"
                                          "END\n";
// Resource 107 is the menu that WM_CREATE loads.
constexpr ModuleResource kResources[] = {{RT_MENU, 107, kContextTemplate, true}};

struct Globals {
    HMENU modes;
    HMENU context;
    HMENU contextBar;
};
// Cleared by ResetGlobals.
Globals g;

void Note(const std::string& text) { RecordProcessEvent(text); }

HMENU BuildModes()
{
    const HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING | MF_CHECKED, 1324, "640x480 256 Color");
    AppendMenu(menu, MF_STRING, 1325, "800x600 256 Color");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, 1326, "640x480 High Color");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    const HMENU rates = CreatePopupMenu();
    AppendMenu(rates, MF_STRING | MF_CHECKED, 1225, "60 Hz");
    AppendMenu(rates, MF_STRING, 1226, "75 Hz");
    // The rates submenu belongs to the modes menu, so DestroyMenu on modes frees it too.
    AppendMenu(menu, MF_POPUP, rates, "Refresh rate");
    return menu;
}

void Track(HWND window, HMENU menu, UINT flags)
{
    SetForegroundWindow(window);
    POINT at{};
    GetCursorPos(&at);
    // Records what TrackPopupMenu returns; without TPM_RETURNCMD a chosen item arrives later as
    // WM_COMMAND.
    Note("menu " + std::to_string(TrackPopupMenu(menu, flags, at.x, at.y, 0, window, nullptr)));
    PostMessage(window, WM_USER, 0, 0);
}

void AskFile(HWND window, bool save)
{
    char path[MAX_PATH] = "";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    // Pairs of description and pattern, each ending in NUL; the literal's own terminator closes
    // the list.
    ofn.lpstrFilter = "INI\0*.INI\0ALL\0*.*\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrDefExt = "INI";
    ofn.lpstrInitialDir = "C:\\WINDOWS";
    ofn.Flags = OFN_HIDEREADONLY |
                (save ? OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL got = save ? GetSaveFileName(&ofn) : GetOpenFileName(&ofn);
    // CommDlgExtendedError returns 0 when the user cancels.
    Note(got ? std::string(save ? "saved " : "loaded ") + path
             : "no file (" + std::to_string(CommDlgExtendedError()) + ")");
}

LRESULT TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        g.modes = BuildModes();
        g.contextBar = LoadMenu(kProgramModuleHandle, MAKEINTRESOURCE(107));
        // context is a submenu of contextBar, so WM_DESTROY destroys only contextBar.
        g.context = GetSubMenu(g.contextBar, 0);
        SetMenuDefaultItem(g.context, kProperties, 0);
        NOTIFYICONDATA icon{sizeof icon, window, kIconId, NIF_MESSAGE | NIF_ICON | NIF_TIP, kCallback,
                            LoadIcon(0, IDI_APPLICATION), "640x480 256 Color"};
        Shell_NotifyIcon(NIM_ADD, &icon);
        return 0;
    }
    case kCallback:
        if (wParam != kIconId)
            return 0;
        Note("callback " + MessageName(UINT(lParam)));
        // The 500 ms wait lets a double click's WM_LBUTTONDBLCLK kill the timer, so Properties
        // opens instead of the modes menu.
        if (lParam == WM_LBUTTONDOWN)
            SetTimer(window, kClickTimer, 500, nullptr);
        else if (lParam == WM_LBUTTONDBLCLK) {
            KillTimer(window, kClickTimer);
            PostMessage(window, WM_COMMAND, kProperties, 0);
        } else if (lParam == WM_RBUTTONDOWN)
            SetTimer(window, kContextTimer, 100, nullptr);
        return 0;
    case WM_TIMER:
        // Each timer is killed on its first tick, so it fires once.
        KillTimer(window, wParam);
        if (wParam == kClickTimer)
            Track(window, g.modes, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
        else if (wParam == kContextTimer)
            Track(window, g.context, TPM_RIGHTBUTTON);
        return 0;
    case WM_COMMAND:
        Note("command " + std::to_string(LOWORD(wParam)));
        if (LOWORD(wParam) == kSave || LOWORD(wParam) == kLoad)
            AskFile(window, LOWORD(wParam) == kSave);
        else if (LOWORD(wParam) == kExit)
            DestroyWindow(window);
        return 0;
    case WM_DESTROY: {
        // Only the window and the id are needed to find the icon to delete.
        NOTIFYICONDATA icon{sizeof icon, window, kIconId, 0, 0, 0, ""};
        Shell_NotifyIcon(NIM_DELETE, &icon);
        DestroyMenu(g.modes);
        DestroyMenu(g.contextBar);
        PostQuitMessage(0);
        return 0;
    }
    default: return DefWindowProc(window, message, wParam, lParam);
    }
}

int TrayMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = &TrayProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClass;
    RegisterClass(&wc);
    CreateWindow(kClass, kClass, 0, 0, 0, 0, 0, 0, 0, instance, nullptr);
    MSG msg;
    // Stops on WM_QUIT, posted in WM_DESTROY, or on an error return.
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

void ResetGlobals() { g = {}; }

// The image names TRAYPROG.EXE and carries ResetGlobals, TrayMain, the data of g and kResources.
const ModuleImage kTrayProgram = {"TRAYPROG.EXE", nullptr, &ResetGlobals, {}, {}, &TrayMain, {}, ProcessDataOf(g),
                                  nullptr, kResources};

} // namespace

const ModuleImage& TrayProgramImage() { return kTrayProgram; }

} // namespace win32
