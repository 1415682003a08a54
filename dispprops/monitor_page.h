// The monitor page ("Quill Monitor"): the screen position, the refresh rate of the current mode
// (kept only after a ten-second confirmation) and the power-saving timers. The position and
// refresh parts are routines of their own so the combined cursor and monitor page runs them
// unchanged on its own controls of the same ids.
#pragma once

#include "control/refresh_list.h"
#include "platform/win32/dialog.h"

enum : int {
    IDC_MON_POSITION_GROUP = 1042,
    IDC_MON_CENTRE = 1043,
    IDC_MON_DOWN = 1044,
    IDC_MON_UP = 1045,
    IDC_MON_RIGHT = 1046,
    IDC_MON_LEFT = 1047,
    IDC_MON_REFRESH_GROUP = 1048,
    IDC_MON_REFRESH_LABEL = 1049,
    IDC_MON_REFRESH = 1050,
    IDC_MON_POWER_GROUP = 1053,
    IDC_MON_SCREEN_OFF_LABEL = 1054,
    IDC_MON_LOW_POWER_LABEL = 1055,
    IDC_MON_POWER_OFF_LABEL = 1056,
    IDC_MON_SCREEN_OFF = 1057,
    IDC_MON_LOW_POWER = 1058,
    IDC_MON_POWER_OFF = 1059,
    IDC_MON_SCREEN_OFF_SPIN = 1060,
    IDC_MON_LOW_POWER_SPIN = 1061,
    IDC_MON_POWER_OFF_SPIN = 1062,
    IDC_MON_VIRTUAL_SCREEN = 1063,
    IDC_MON_DESKTOP_TOOL = 1064,
    IDC_MON_REFRESH_PICTURE = 1069,
    IDC_MON_SCREEN_OFF_PICTURE = 1070,
    IDC_MON_LOW_POWER_PICTURE = 1071,
    IDC_MON_POWER_OFF_PICTURE = 1072,
};
// The refresh confirmation's template; the English one is one higher.
inline constexpr win32::WORD QL_CONFIRM_TEMPLATE = 210;
inline constexpr win32::UINT QL_CONFIRM_MS = 10000;
inline constexpr int QL_TIMER_MAX = 60; // minutes
inline constexpr const char* QL_POWER_TOOL = "qldpms.exe";
inline constexpr const char* QL_POWER_TOOL_CLASS = "QLT:DPMS";
inline constexpr const char* QL_DESKTOP_TOOL = "qldesktp.exe";

// What the position and refresh parts keep; one sheet at a time.
struct QlMonitorState {
    int startX, startY; // the position when the page was last shown
    QlRefreshList refresh;
    int timers[3];      // screen off, low power, power off
    bool powerStates;
};
extern QlMonitorState qlMonitor;

// The refresh list of the drop-down 1050 and the starting position, as on show.
void QlMonShow(win32::HWND page);
// The refresh list alone, on a display change too.
void QlMonBuildRefresh(win32::HWND page);
// An arrow or "&5" button; false for another id.
bool QlMonPositionCommand(win32::HWND page, int id);
// An arrow button drawn from the strip; false for another control.
bool QlMonDrawArrow(const win32::DRAWITEMSTRUCT* item);
// Apply's refresh and position steps (the confirmation, or the warning when visible).
void QlMonApplyRefreshAndPosition(win32::HWND page);
// The sheet's Cancel: back to the starting position.
void QlMonRestorePosition();

win32::BOOL MonitorPageProc(win32::HWND page, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam);
// The page's templates and the confirmation's.
void QlRegisterMonitorTemplates(win32::HINSTANCE instance);
