// QLTILL ("Tillard"), the display-mode tray tool: a hidden window and an icon in the taskbar's
// notification area whose tip names the display mode. A left click opens the menu of the modes
// that Windows and the board both offer (and, when asked for, their refresh rates), a right
// click the menu of Display Properties, the options, the about box and Exit, a double click
// Display Properties. A depth change that Windows can only make at its next start is first
// tried on the fly through DirectDraw, unless the options ask for a restart; the restart is
// offered when that fails. After every change the boot initialiser runs again.
//
// One instance, found by its window class; it ends at once without the product's display
// driver or QLCTL32, and when the options say not to run beside Windows' own Quick Res tool and
// that tool is set to run. Exit code: the last message's wParam (0 after Exit), 0 when it ends
// at its start.
#pragma once

#include <span>

#include "platform/win32/module.h"
#include "platform/win32/window.h"

inline constexpr const char* QLTILL_CLASS = "QLT:QLTILLARDxx"; // the window's class and title
inline constexpr win32::WORD QLTILL_WINDOW_ICON = 102;
inline constexpr win32::WORD QLTILL_TRAY_ICON = 103;         // the icon's resource and its id
inline constexpr win32::UINT QLTILL_CALLBACK = win32::WM_USER + 100;

// Dialog templates: the Japanese id, the English one above it.
inline constexpr win32::WORD QLTILL_ABOUT_DIALOG = 104;
inline constexpr win32::WORD QLTILL_OPTIONS_DIALOG = 108;
inline constexpr win32::WORD QLTILL_REFRESH_DIALOG = 110;
inline constexpr int QLTILL_RESTART_BOX = 1001;
inline constexpr int QLTILL_REFRESH_BOX = 1002;
inline constexpr int QLTILL_QUICK_RES_BOX = 1003;

// Timers: the left click's menu, the right click's, the refresh confirmation's end and the
// message that the rate was put back.
inline constexpr win32::UINT QLTILL_CLICK_TIMER = 1, QLTILL_CLICK_MS = 500;
inline constexpr win32::UINT QLTILL_CONTEXT_TIMER = 2, QLTILL_CONTEXT_MS = 100;
inline constexpr win32::UINT QLTILL_CONFIRM_TIMER = 3, QLTILL_CONFIRM_MS = 10000;
inline constexpr win32::UINT QLTILL_RESTORED_TIMER = 4, QLTILL_RESTORED_MS = 500;

// The menus, icons and dialog templates of the program's image.
std::span<const win32::ModuleResource> QltillResources();
void QltillRegisterDialogs(win32::HINSTANCE instance);

// "QLTILL.EXE", reached through its file; it links QLBRG32.DLL.
const win32::ModuleImage& QltillImage();
