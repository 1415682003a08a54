// The taskbar's notification area, headless: icons added by Shell_NotifyIcon, clicked by the
// scripted user, and pictured with the tip of the icon under the pointer.
//
// The area sits at the bottom right of the screen, 28 pixels high, its icons 16x16 pixels, 20
// apart, the first 4 pixels from the area's left edge and 6 from its top, in the order they
// were added. A click first moves the pointer to the middle of the icon; the owner then gets
// its callback message (wParam the icon's id, lParam the mouse message) as the taskbar posts
// them: a click is button down then up; a double click is down, up, double click, up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/picture/png.h"
#include "platform/win32/window.h"

namespace win32 {

inline constexpr DWORD NIM_ADD = 0;
inline constexpr DWORD NIM_MODIFY = 1;
inline constexpr DWORD NIM_DELETE = 2;
inline constexpr UINT NIF_MESSAGE = 1;
inline constexpr UINT NIF_ICON = 2;
inline constexpr UINT NIF_TIP = 4;

struct NOTIFYICONDATA {
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    char szTip[64];
};

// Fails for an icon already there (NIM_ADD) or not there (NIM_MODIFY, NIM_DELETE), and for a
// dead window. The tip keeps at most 63 characters.
BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data);

// ---- The host's side ----

struct TrayIcon {
    HWND window;
    UINT id;
    UINT callback; // 0: none
    HICON icon;
    std::string tip;
};
// The icons of live windows, left to right.
std::vector<TrayIcon> TrayIcons();
// The icon's place on the screen.
std::optional<RECT> TrayIconRect(HWND window, UINT id);

enum class TrayClick { Left, Right, Double };
// The user clicks the icon of that id (the first icon when none is named); the programs run
// first until it shows. Empty when done, else why not.
std::string UserTrayClick(TrayClick click, std::optional<UINT> id);
// The area with its icons and, above it, the tip of the icon under the pointer (yellow, framed
// in black); as wide as the screen's right part the icons and tip need.
picture::RgbImage TrayPicture();
// The screen's bottom right corner as drawn, with the area and the menu shown over it (8 pixels
// around what they cover).
picture::RgbImage TrayCornerPicture();
void ResetTray();

} // namespace win32
