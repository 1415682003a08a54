// The standard controls of dialogs: buttons (push, check, radio, group, owner-drawn), edits and
// statics. Each tells its parent what the user did through WM_COMMAND in Windows' order and
// paints itself in the plain Windows 95 look.
#include <map>
#include <string>

#include "platform/win32/dialog.h"
#include "platform/win32/gdi.h"

namespace win32::detail {
namespace {

// State the window itself does not hold: check is the BST value, pushed the pressed look,
// selectAll whether the next typed character replaces the whole edit text, and limit the edit's
// maximum length.
struct ControlState {
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    bool selectAll = false;
    int limit = kEditDefaultLimit;
};
std::map<HWND, ControlState>& Controls()
{
    static std::map<HWND, ControlState> controls;
    return controls;
}
// Keyed by the low 16 bits of the handle, the same key used at WM_NCCREATE and WM_NCDESTROY;
// operator[] makes a default entry for a control not seen before.
ControlState& StateOf(HWND control) { return Controls()[control & 0xFFFF]; }

DWORD StyleOf(HWND control) { return DWORD(GetWindowLong(control, GWL_STYLE)); }
DWORD ButtonKind(HWND control) { return StyleOf(control) & BS_TYPEMASK; }

void Tell(HWND control, WORD code)
{
    // The control id and notification code go in wParam and the control's handle in lParam, sent
    // to the parent and handled before Tell returns.
    SendMessage(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), LPARAM(control));
}

std::string TextOf(HWND window)
{
    // Room for the text plus its terminator, then trimmed to the count GetWindowText reports.
    std::string text(size_t(GetWindowTextLength(window)) + 1, '\0');
    text.resize(size_t(GetWindowText(window, text.data(), int(text.size()))));
    return text;
}

// The owner draws the button; the state as the owner sees it.
void DrawOwnerButton(HWND button, HDC dc, UINT action)
{
    const ControlState& s = StateOf(button);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = UINT(GetDlgCtrlID(button));
    item.itemAction = action;
    // Pressed, focused and disabled map onto the owner-draw state bits, which the owner combines.
    item.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focused ? ODS_FOCUS : 0) |
                     ((StyleOf(button) & WS_DISABLED) ? ODS_DISABLED : 0);
    item.hwndItem = button;
    item.hDC = dc;
    GetClientRect(button, &item.rcItem);
    SendMessage(GetParent(button), WM_DRAWITEM, item.CtlID, LPARAM(&item));
}

void RedrawOwnerButton(HWND button, UINT action)
{
    const HDC dc = GetDC(button);
    DrawOwnerButton(button, dc, action);
    ReleaseDC(button, dc);
}

void Changed(HWND control, UINT action)
{
    // Owner-drawn buttons are redrawn at once through their owner, with the action that changed;
    // every other kind is only invalidated and repaints at its next WM_PAINT.
    if (ButtonKind(control) == BS_OWNERDRAW)
        RedrawOwnerButton(control, action);
    else
        InvalidateRect(control, nullptr, 1);
}

// The 13-pixel box of a check box or radio button, and its mark.
constexpr int kBox = 13;
void PaintCheck(HDC dc, const RECT& client, UINT check, bool radio)
{
    // The box is centred vertically: a client 20 pixels high gives top (20-13)/2 = 3.
    const int top = (client.bottom - kBox) / 2;
    if (radio) {
        // A white disc in a sunken ring (shadow above and left, light below and right), with a
        // black dot when chosen.
        const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
        for (int y = 0; y < kBox - 1; ++y)
            for (int x = 0; x < kBox - 1; ++x) {
                // dx and dy are doubled offsets from the centre of the 12x12 area, so d is four
                // times the squared distance. d over 144 (radius 6) is outside, over 81 (radius
                // 4.5) is ring, and up to 16 (radius 2) is the dot when checked.
                const int dx = 2 * x - (kBox - 2), dy = 2 * y - (kBox - 2), d = dx * dx + dy * dy;
                if (d > 144)
                    continue;
                // A negative dx+dy lies above and left of the diagonal, so it takes the shadow.
                const COLORREF ring = dx + dy < 0 ? shadow : light;
                SetPixel(dc, x, top + y, d > 81 ? ring : check && d <= 16 ? RGB(0, 0, 0) : RGB(255, 255, 255));
            }
        return;
    }
    RECT box = {0, top, kBox, top + kBox};
    FillRect(dc, &box, HBRUSH(COLOR_WINDOW + 1));
    DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT);
    if (!check)
        return;
    // Three polylines from (3,5) down to (5,7) and up to (10,2), each one pixel lower than the
    // last, draw a tick three pixels thick.
    for (int i = 0; i < 3; ++i) {
        MoveToEx(dc, 3, top + 5 + i, nullptr);
        LineTo(dc, 5, top + 7 + i);
        LineTo(dc, 10, top + 2 + i);
    }
}

void PaintButton(HWND button, HDC dc)
{
    RECT client{};
    GetClientRect(button, &client);
    const ControlState& s = StateOf(button);
    const std::string text = TextOf(button);
    const DWORD kind = ButtonKind(button);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor((StyleOf(button) & WS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    // A group box leaves its inside to the controls it frames.
    if (kind != BS_GROUPBOX)
        FillRect(dc, &client, HBRUSH(COLOR_BTNFACE + 1));
    switch (kind) {
    case BS_GROUPBOX: {
        RECT frame = {0, 8, client.right, client.bottom};
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        SetBkMode(dc, 2); // opaque: the caption breaks the frame
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        RECT caption = {8, 0, client.right, 16};
        DrawText(dc, text.c_str(), int(text.size()), &caption, DT_LEFT | DT_SINGLELINE);
        break;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
        PaintCheck(dc, client, s.check, kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON);
        RECT label = {kBox + 4, 0, client.right, client.bottom};
        DrawText(dc, text.c_str(), int(text.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        break;
    }
    default: {
        RECT edge = client;
        DrawEdge(dc, &edge, s.pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // A pressed button's text shifts one pixel right and down.
        const RECT label = s.pushed ? RECT{1, 1, client.right + 1, client.bottom + 1} : client;
        RECT centred = label;
        DrawText(dc, text.c_str(), int(text.size()), &centred, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s.focused) {
            RECT focus = {3, 3, client.right - 3, client.bottom - 3};
            DrawFocusRect(dc, &focus);
        }
        break;
    }
    }
}

// Other automatic radio buttons of the same group (from the last WS_GROUP control up to the
// next) go off.
void ClearRadioGroup(HWND button)
{
    const HWND parent = GetParent(button);
    HWND start = button;
    // Walks back to the control with WS_GROUP, or to the first sibling if none has it.
    while (!(StyleOf(start) & WS_GROUP)) {
        const HWND previous = GetWindow(start, GW_HWNDPREV);
        if (!previous)
            break;
        start = previous;
    }
    // Then forward through the siblings until the next WS_GROUP control; each auto radio button is
    // turned off with BM_SETCHECK so it repaints, and plain BS_RADIOBUTTON ones keep their state.
    for (HWND c = start; c && GetParent(c) == parent; c = GetWindow(c, GW_HWNDNEXT)) {
        if (c != start && (StyleOf(c) & WS_GROUP))
            break;
        if (c != button && ButtonKind(c) == BS_AUTORADIOBUTTON)
            SendMessage(c, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

void Click(HWND button)
{
    switch (ButtonKind(button)) {
    // Toggles: any nonzero check, including the indeterminate value, turns unchecked.
    case BS_AUTOCHECKBOX: SendMessage(button, BM_SETCHECK, StateOf(button).check ? BST_UNCHECKED : BST_CHECKED, 0); break;
    case BS_AUTORADIOBUTTON:
        SendMessage(button, BM_SETCHECK, BST_CHECKED, 0);
        ClearRadioGroup(button);
        break;
    default: break;
    }
    // BN_CLICKED goes out after the check has changed, so the parent reads the new state.
    Tell(button, BN_CLICKED);
}

void SetPushed(HWND button, bool pushed)
{
    ControlState& s = StateOf(button);
    // No change means no redraw.
    if (s.pushed == pushed)
        return;
    s.pushed = pushed;
    Changed(button, ODA_SELECT);
}

} // namespace

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const DWORD kind = ButtonKind(window);
    switch (message) {
    // Fresh state at creation; the message still goes on to DefWindowProc through the break.
    case WM_NCCREATE: Controls()[window & 0xFFFF] = {}; break;
    case WM_NCDESTROY: Controls().erase(window & 0xFFFF); break;
    case WM_GETDLGCODE:
        switch (kind) {
        case BS_GROUPBOX: return DLGC_STATIC;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        default: return DLGC_BUTTON;
        }
    case BM_GETCHECK: return StateOf(window).check;
    case BM_SETCHECK:
        // Only kinds numbered above BS_DEFPUSHBUTTON, other than group boxes and owner-drawn
        // buttons, keep a check; the & 3 keeps the low two bits of the value.
        if (kind != BS_GROUPBOX && kind != BS_OWNERDRAW && kind > BS_DEFPUSHBUTTON) {
            StateOf(window).check = UINT(wParam) & 3;
            Changed(window, ODA_SELECT);
        }
        return 0;
    case BM_GETSTATE: {
        const ControlState& s = StateOf(window);
        return s.check | (s.pushed ? BST_PUSHED : 0) | (s.focused ? BST_FOCUS : 0);
    }
    case BM_SETSTATE: SetPushed(window, wParam != 0); return 0;
    case BM_CLICK:
        // Press and release at client point (0,0), which lies inside, so the button clicks
        // whenever the press took the capture; a group box takes none and never clicks.
        SendMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessage(window, WM_LBUTTONUP, 0, 0);
        return 0;
    case WM_LBUTTONDOWN:
        if (kind == BS_GROUPBOX)
            return 0;
        SetFocus(window);
        SetCapture(window);
        SetPushed(window, true);
        return 0;
    case WM_LBUTTONUP: {
        // Only the release that follows this button's own press counts.
        if (GetCapture() != window)
            return 0;
        ReleaseCapture();
        RECT client{};
        GetClientRect(window, &client);
        // The coordinates are signed 16-bit values, so a release left of or above the button is
        // negative and falls outside; a release outside only unpushes the button.
        const int x = short(LOWORD(uintptr_t(lParam))), y = short(HIWORD(uintptr_t(lParam)));
        const bool inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
        SetPushed(window, false);
        if (inside)
            Click(window);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && kind != BS_GROUPBOX) {
            // Space shows the pushed state and releases it before clicking, all within one
            // key-down.
            SetPushed(window, true);
            SetPushed(window, false);
            Click(window);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        StateOf(window).focused = message == WM_SETFOCUS;
        Changed(window, ODA_FOCUS);
        return 0;
    case WM_ENABLE: Changed(window, ODA_DRAWENTIRE); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(window, &paint);
        if (kind == BS_OWNERDRAW)
            DrawOwnerButton(window, dc, ODA_DRAWENTIRE);
        else
            PaintButton(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: Controls()[window & 0xFFFF] = {}; break;
    case WM_NCDESTROY: Controls().erase(window & 0xFFFF); break;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
        // Text set from outside drops the selection and sends the same EN_UPDATE then EN_CHANGE
        // pair that typing sends.
        const LRESULT done = DefWindowProc(window, message, wParam, lParam);
        StateOf(window).selectAll = false;
        InvalidateRect(window, nullptr, 1);
        Tell(window, EN_UPDATE);
        Tell(window, EN_CHANGE);
        return done;
    }
    case WM_CHAR: {
        if (StyleOf(window) & ES_READONLY)
            return 0;
        ControlState& s = StateOf(window);
        // With everything selected, the next character replaces the whole text, so it starts
        // empty; a backspace then leaves it empty.
        std::string text = s.selectAll ? std::string() : TextOf(window);
        const int c = int(wParam);
        if (c == VK_BACK) {
            if (!text.empty())
                text.pop_back();
        } else if (c >= 0x20) {
            // At the limit a printable character is refused with EN_MAXTEXT, while backspace still
            // works: with limit 3 and text "abc", typing 'd' changes nothing.
            if (int(text.size()) >= s.limit) {
                Tell(window, EN_MAXTEXT);
                return 0;
            }
            text.push_back(char(c));
        } else {
            // Other control characters are ignored and send nothing.
            return 0;
        }
        s.selectAll = false;
        // Stored through DefWindowProc directly, so the WM_SETTEXT case above is not entered again
        // and its notifications are not sent twice.
        DefWindowProc(window, WM_SETTEXT, 0, LPARAM(text.c_str()));
        InvalidateRect(window, nullptr, 1);
        Tell(window, EN_UPDATE);
        Tell(window, EN_CHANGE);
        return 0;
    }
    // Zero restores the default limit.
    case EM_LIMITTEXT: StateOf(window).limit = wParam ? int(wParam) : kEditDefaultLimit; return 0;
    case EM_SETREADONLY: {
        const DWORD style = StyleOf(window);
        SetWindowLong(window, GWL_STYLE, LONG(wParam ? style | ES_READONLY : style & ~ES_READONLY));
        return 1;
    }
    // Only a whole selection is tracked: start 0 and end -1 or at least the text length; any other
    // range clears it.
    case EM_SETSEL: StateOf(window).selectAll = wParam == 0 && (lParam == -1 || lParam >= GetWindowTextLength(window)); return 1;
    case WM_LBUTTONDOWN: SetFocus(window); return 0;
    case WM_SETFOCUS: StateOf(window).focused = true; Tell(window, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS:
        StateOf(window).focused = false;
        // Losing focus also ends the selection, so typing after refocusing appends.
        StateOf(window).selectAll = false;
        Tell(window, EN_KILLFOCUS);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        const bool readOnly = StyleOf(window) & ES_READONLY;
        // A read-only edit takes the button face colour, a writable one the window colour.
        FillRect(dc, &client, HBRUSH((readOnly ? COLOR_BTNFACE : COLOR_WINDOW) + 1));
        RECT edge = client;
        if (StyleOf(window) & WS_BORDER)
            DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const std::string text = TextOf(window);
        RECT label = {edge.left + 1, edge.top, edge.right, edge.bottom};
        DrawText(dc, text.c_str(), int(text.size()), &label, DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
        EndPaint(window, &paint);
        return 0;
    }
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        const HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        FillRect(dc, &client, HBRUSH(COLOR_BTNFACE + 1));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const std::string text = TextOf(window);
        DrawText(dc, text.c_str(), int(text.size()), &client, DT_LEFT);
        EndPaint(window, &paint);
        return 0;
    }
    default: break;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace win32::detail
