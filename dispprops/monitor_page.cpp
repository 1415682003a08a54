/*
 * Runs the monitor page: arrows that nudge the screen position through the driver, a refresh-rate
 * list read from the driver, and power timers kept in the product's settings. A rate change is set
 * live inside a confirmation box, which puts the starting rate back on Cancel or when its timer
 * runs out. Apply commits the rate, sets the stored position again and writes the timers, then
 * starts, messages or closes the power tool. Reset returns to the position read when the page was
 * shown. qlMonitor holds the state these handlers share.
 */
#include "dispprops/monitor_page.h"

#include <cstdio>
#include <iterator>

#include "control/client.h"
#include "control/settings.h"
#include "dispprops/qlprops.h"
#include "platform/win32/controls.h"
#include "platform/win32/files.h"
#include "platform/win32/gdi.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/window.h"

using namespace win32;

QlMonitorState qlMonitor;

namespace {

// The two formats QlRefreshText chooses between for each entry of the rate list.
constexpr QlRefreshFormats kPageFormats = {"%d", "%d  (IL)"};
constexpr uintptr_t kConfirmTimer = 1;

struct Move {
    int id, dx, dy;
};
// Each arrow moves the stored position one step on its axis; Down adds one to y.
constexpr Move kMoves[] = {
    {IDC_MON_DOWN, 0, 1}, {IDC_MON_UP, 0, -1}, {IDC_MON_RIGHT, 1, 0}, {IDC_MON_LEFT, -1, 0}};

// One timer's controls and stored value.
struct Timer {
    QlsRow row;
    int edit, spin, label, picture;
};
// Index 0, the screen-off timer, is always in use. The other two are disabled and held at zero
// when the driver reports no power states.
constexpr Timer kTimers[] = {
    {QLS_SCREEN_OFF, IDC_MON_SCREEN_OFF, IDC_MON_SCREEN_OFF_SPIN, IDC_MON_SCREEN_OFF_LABEL, IDC_MON_SCREEN_OFF_PICTURE},
    {QLS_LOW_POWER, IDC_MON_LOW_POWER, IDC_MON_LOW_POWER_SPIN, IDC_MON_LOW_POWER_LABEL, IDC_MON_LOW_POWER_PICTURE},
    {QLS_POWER_OFF, IDC_MON_POWER_OFF, IDC_MON_POWER_OFF_SPIN, IDC_MON_POWER_OFF_LABEL, IDC_MON_POWER_OFF_PICTURE},
};

struct Texts {
    const char* notUsed;
    const char* unsupported;
};
// Index 0 for Japanese and 1 for every other language.
constexpr Texts kTexts[] = {
    {"使用しない", "表示モードは変更できません"},
    {"Don't use", "The selected refresh rate is not supported."},
};
const Texts& Text() { return kTexts[qlp.language == QL_LANG_JAPANESE ? 0 : 1]; }

// Pairs of control id and help number for QlPageHelp, ending at 0,0; controls of one group share a
// number.
constexpr DWORD kHelp[] = {
    IDC_MON_POSITION_GROUP, 21, IDC_MON_CENTRE, 22, IDC_MON_DOWN, 23, IDC_MON_UP, 24, IDC_MON_RIGHT, 25,
    IDC_MON_LEFT, 26, IDC_MON_REFRESH_GROUP, 27, IDC_MON_REFRESH_PICTURE, 27, IDC_MON_REFRESH_LABEL, 28,
    IDC_MON_REFRESH, 28, IDC_MON_POWER_GROUP, 30, IDC_MON_SCREEN_OFF_PICTURE, 31, IDC_MON_SCREEN_OFF_LABEL, 31,
    IDC_MON_SCREEN_OFF, 31, IDC_MON_SCREEN_OFF_SPIN, 31, IDC_MON_LOW_POWER_PICTURE, 32, IDC_MON_LOW_POWER_LABEL, 32,
    IDC_MON_LOW_POWER, 32, IDC_MON_LOW_POWER_SPIN, 32, IDC_MON_POWER_OFF_PICTURE, 33, IDC_MON_POWER_OFF_LABEL, 33,
    IDC_MON_POWER_OFF, 33, IDC_MON_POWER_OFF_SPIN, 33, IDC_MON_VIRTUAL_SCREEN, 34, IDC_MON_DESKTOP_TOOL, 35, 0, 0};

DWORD Ql(WORD code, int sub, void* data) { return qlp.qlControl(code, static_cast<DWORD>(sub), data, 0); }

void Changed(HWND page) { SendMessage(GetParent(page), PSM_CHANGED, WPARAM(page), 0); }

void SetPosition(int x, int y)
{
    // The first field is 0, and x and y are cut to 16 bits.
    QlPosition position{0, int16_t(x), int16_t(y)};
    Ql(QLC_POSITION, QLS_SET, &position);
}
QlPosition StoredPosition()
{
    QlPosition position{};
    Ql(QLC_POSITION, QLS_GET, &position);
    return position;
}

// The current mode with the rate of the list's entry, set through the driver.
void SetRefresh(int index)
{
    QlDisplayMode mode{};
    Ql(QLC_DISPLAY_MODE, QLS_GET, &mode);
    // The index must lie within the list QlReadRefreshList filled.
    mode.refreshRate = int16_t(qlMonitor.refresh.rates[index]);
    Ql(QLC_DISPLAY_MODE, QLS_SET, &mode);
}

BOOL ConfirmProc(HWND box, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        RECT r{};
        GetWindowRect(box, &r);
        // Centres the box on the screen, then sets the chosen rate and starts the countdown, so
        // the new rate is live while the box is up.
        SetWindowPos(box, 0, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SetRefresh(qlMonitor.refresh.selected);
        SetTimer(box, kConfirmTimer, QL_CONFIRM_MS, nullptr);
        return 1;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            KillTimer(box, kConfirmTimer);
            // OK makes the chosen rate the starting one, so a later apply with no change opens no
            // box.
            qlMonitor.refresh.starting = qlMonitor.refresh.selected;
            EndDialog(box, IDOK);
            return 1;
        }
        if (LOWORD(wParam) != IDCANCEL)
            return 0;
        // Cancel shares the timeout's path: both restore the starting rate through the driver.
        [[fallthrough]];
    case WM_TIMER:
        KillTimer(box, kConfirmTimer);
        qlMonitor.refresh.selected = qlMonitor.refresh.starting;
        SetRefresh(qlMonitor.refresh.selected);
        EndDialog(box, IDCANCEL);
        return 1;
    default: return 0;
    }
}

void ShowTimer(HWND page, int i)
{
    char text[32];
    // Zero shows the not-used text; 15 shows "15 min.".
    if (qlMonitor.timers[i] == 0)
        std::snprintf(text, sizeof text, "%s", Text().notUsed);
    else
        std::snprintf(text, sizeof text, "%d min.", qlMonitor.timers[i]);
    SetDlgItemText(page, kTimers[i].edit, text);
}

void InitTimers(HWND page)
{
    // Any non-zero answer to the power query enables the low-power and power-off timers.
    qlMonitor.powerStates = Ql(QLC_POWER, QLS_QUERY, nullptr) != 0;
    for (int i = 0; i < int(std::size(kTimers)); ++i) {
        const Timer& t = kTimers[i];
        const bool used = i == 0 || qlMonitor.powerStates;
        // Disabled timers show zero without reading their stored row.
        qlMonitor.timers[i] = used ? QlsGetRowNumber(qlp.productKey, t.row) : 0;
        // Each spin is tied to its edit and given the range 0 to QL_TIMER_MAX before its position
        // is set.
        SendDlgItemMessage(page, t.spin, UDM_SETBUDDY, WPARAM(GetDlgItem(page, t.edit)), 0);
        SendDlgItemMessage(page, t.spin, UDM_SETRANGE, 0, LPARAM(QL_TIMER_MAX));
        SendDlgItemMessage(page, t.spin, UDM_SETPOS, 0, LPARAM(qlMonitor.timers[i]));
        ShowTimer(page, i);
        if (!used)
            for (int id : {t.edit, t.spin, t.label, t.picture})
                EnableWindow(GetDlgItem(page, id), 0);
    }
}

void TimerScrolled(HWND page, HWND spin, int pos)
{
    for (int i = 0; i < int(std::size(kTimers)); ++i) {
        // Only the spin that scrolled is taken, and only if its timer is enabled.
        if (GetDlgItem(page, kTimers[i].spin) != spin || (i > 0 && !qlMonitor.powerStates))
            continue;
        // Clamped; for example, -1 becomes 0 (not used), and a value past QL_TIMER_MAX becomes
        // QL_TIMER_MAX.
        qlMonitor.timers[i] = pos < 0 ? 0 : pos > QL_TIMER_MAX ? QL_TIMER_MAX : pos;
        ShowTimer(page, i);
        Changed(page);
    }
}

void StartTool(const char* file) { QlStartTool(qlp.destDir, file); }

void ApplyTimers()
{
    bool any = false;
    for (int i = 0; i < int(std::size(kTimers)); ++i) {
        // Disabled timers are stored as zero, whatever the page held.
        if (i > 0 && !qlMonitor.powerStates)
            qlMonitor.timers[i] = 0;
        QlsPutRowNumber(qlp.productKey, kTimers[i].row, qlMonitor.timers[i]);
        any = any || qlMonitor.timers[i] != 0;
    }
    // With any timer set, a running power tool is sent WM_USER, or the tool is started if it is
    // not running. With none set, a running tool is sent WM_DESTROY.
    const HWND tool = FindWindow(QL_POWER_TOOL_CLASS, nullptr);
    if (any && tool)
        SendMessage(tool, WM_USER, 0, 0);
    else if (any)
        StartTool(QL_POWER_TOOL);
    else if (tool)
        SendMessage(tool, WM_DESTROY, 0, 0);
}

} // namespace

void QlMonBuildRefresh(HWND page)
{
    // Static storage for the list's entries, kept across calls.
    static QlModeEntry entries[QL_MODE_LIST_MAX];
    // On a failed read, the combo box keeps its old contents.
    if (!QlReadRefreshList(qlp.qlControl, entries, &qlMonitor.refresh))
        return;
    SendDlgItemMessage(page, IDC_MON_REFRESH, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < qlMonitor.refresh.count; ++i) {
        char text[64];
        QlRefreshText(qlMonitor.refresh, i, kPageFormats, text, sizeof text);
        SendDlgItemMessage(page, IDC_MON_REFRESH, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    SendDlgItemMessage(page, IDC_MON_REFRESH, CB_SETCURSEL, WPARAM(qlMonitor.refresh.selected), 0);
}

void QlMonShow(HWND page)
{
    QlModeInfo mode{};
    mode.size = sizeof mode;
    Ql(QLC_MODE, QLS_GET, &mode);
    // The view origin at activation; Centre and Reset both return to it.
    qlMonitor.startX = mode.viewX;
    qlMonitor.startY = mode.viewY;
    QlMonBuildRefresh(page);
}

bool QlMonPositionCommand(HWND page, int id)
{
    if (id == IDC_MON_CENTRE) {
        SetPosition(qlMonitor.startX, qlMonitor.startY);
        return true;
    }
    for (const Move& m : kMoves) {
        if (m.id != id)
            continue;
        // Each move reads the driver's stored position again, so clicks add up; two Right clicks
        // from x=8 reach x=10.
        const QlPosition p = StoredPosition();
        SetPosition(p.x + m.dx, p.y + m.dy);
        Changed(page);
        return true;
    }
    return false;
}

bool QlMonDrawArrow(const DRAWITEMSTRUCT* item)
{
    // Ids from IDC_MON_CENTRE to IDC_MON_LEFT map to columns of the arrow bitmap; cell 2 copies
    // from x = 2 × arrowCx.
    const int cell = int(item->CtlID) - IDC_MON_CENTRE;
    if (cell < 0 || cell > IDC_MON_LEFT - IDC_MON_CENTRE)
        return false;
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    const QlMetrics& m = qlp.metrics;
    RECT r = item->rcItem;
    const HDC source = CreateCompatibleDC(item->hDC);
    const HGDIOBJ old = SelectObject(source, QlBitmap(pressed ? QLBM_ARROWS_DOWN : QLBM_ARROWS));
    // Centres the arrow in the button, taking the pressed or plain strip.
    BitBlt(item->hDC, r.left + (r.right - r.left - m.arrowCx) / 2, r.top + (r.bottom - r.top - m.arrowCy) / 2,
           m.arrowCx, m.arrowCy, source, cell * m.arrowCx, m.arrowRow, SRCCOPY);
    SelectObject(source, old);
    DeleteDC(source);
    DrawEdge(item->hDC, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (item->itemState & ODS_FOCUS) {
        // The focus rectangle sits 3 pixels inside the edge.
        RECT focus = {r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
        DrawFocusRect(item->hDC, &focus);
    }
    return true;
}

void QlMonApplyRefreshAndPosition(HWND page)
{
    const LRESULT chosen = SendDlgItemMessage(page, IDC_MON_REFRESH, CB_GETCURSEL, 0, 0);
    // A selection outside the list, such as CB_ERR, keeps the previous one.
    if (chosen >= 0 && chosen < qlMonitor.refresh.count)
        qlMonitor.refresh.selected = int(chosen);
    if (qlMonitor.refresh.selected != qlMonitor.refresh.starting) {
        // The box runs only when the driver's query says the mode can be changed; otherwise a
        // visible page warns and the rate is not set.
        if (Ql(QLC_DISPLAY_MODE, QLS_QUERY, nullptr) != 0) {
            // The dialog template is QL_CONFIRM_TEMPLATE offset by the language number.
            DialogBoxParam(qlp.instance, MAKEINTRESOURCE(WORD(QL_CONFIRM_TEMPLATE + qlp.language)), page, &ConfirmProc,
                           0);
            // Shows whichever rate the box left, kept or restored.
            SendDlgItemMessage(page, IDC_MON_REFRESH, CB_SETCURSEL, WPARAM(qlMonitor.refresh.selected), 0);
        } else if (IsWindowVisible(page)) {
            MessageBox(page, Text().unsupported, "Quill Monitor", MB_OK | MB_ICONWARNING);
        }
    }
    const QlPosition p = StoredPosition();
    SetPosition(p.x, p.y);
}

void QlMonRestorePosition() { SetPosition(qlMonitor.startX, qlMonitor.startY); }

BOOL MonitorPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Help messages are taken first, before any other handling.
    if (QlPageHelp(message, wParam, lParam, kHelp, false))
        return 1;
    switch (message) {
    case WM_INITDIALOG:
        ShowWindow(GetDlgItem(page, IDC_MON_VIRTUAL_SCREEN), SW_HIDE);
        InitTimers(page);
        return 1;
    case WM_NOTIFY:
        switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
        case PSN_SETACTIVE: QlMonShow(page); break;
        case PSN_APPLY:
            QlMonApplyRefreshAndPosition(page);
            ApplyTimers();
            // Rebuilds the rate list for the mode now set.
            SendMessage(page, WM_DISPLAYCHANGE, 0, 0);
            break;
        case PSN_RESET: QlMonRestorePosition(); break;
        default: break;
        }
        return 0;
    case WM_DISPLAYCHANGE: QlMonBuildRefresh(page); return 0;
    case WM_DRAWITEM: return QlMonDrawArrow(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    // The high word of wParam is the spin position; short makes it signed, so negative values
    // reach the clamp.
    case WM_VSCROLL: TimerScrolled(page, HWND(lParam), short(HIWORD(wParam))); return 1;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == IDC_MON_REFRESH && HIWORD(wParam) == CBN_SELCHANGE)
            Changed(page);
        else if (id == IDC_MON_DESKTOP_TOOL)
            StartTool(QL_DESKTOP_TOOL);
        else
            QlMonPositionCommand(page, id);
        return 1;
    }
    default: return 0;
    }
}
