// The information page ("Quillon"): what the board and Windows report, refreshed each time the
// page is shown and at a repaint after the resolution changed. It changes nothing.
#pragma once

#include "platform/win32/dialog.h"

enum : int {
    IDC_INFO_LOGO = 1000,
    IDC_INFO_CARD = 1001,
    IDC_INFO_CHIP = 1002,
    IDC_INFO_MEMORY = 1003,
    IDC_INFO_MONITOR = 1004,
    IDC_INFO_DISPLAY = 1005,
    IDC_INFO_DESKTOP = 1006,
    IDC_INFO_COLORS = 1007,
    IDC_INFO_DRIVER = 1008,
    IDC_INFO_BIOS = 1009,
    IDC_INFO_BOARD_PICTURE = 1065,
    IDC_INFO_MONITOR_PICTURE = 1066,
    IDC_INFO_SOFTWARE_PICTURE = 1067,
};
inline constexpr int QL_MONITOR_TEXT = 25; // characters of the monitor's description shown

win32::BOOL InfoPageProc(win32::HWND page, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
