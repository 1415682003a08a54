// The dialog manager: templates to windows, the modal loop, keyboard navigation and the item
// routines. The control classes are in controls.cpp.
#include "platform/win32/dialog.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/ansi.h"
#include "platform/win32/controls.h"
#include "platform/win32/gdi.h"
#include "platform/win32/process.h"
#include "platform/win32/winroot.h"

namespace win32 {
namespace detail {
// The window procedures that RegisterDialogClasses installs for each control class.
LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ScrollBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TrackbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace detail

namespace {

// A template's texts are Unicode, as resources hold them (UTF-8 here); the dialog's windows get
// them in the ANSI code page, as Windows converts them for the ANSI calls. A text the code
// page cannot hold stays as written.
std::string InAnsi(const char* text)
{
    // A null text becomes an empty string.
    if (!text)
        return {};
    return Utf8ToAnsi(text).value_or(text);
}

// Windows 95's base units for the dialog fonts the product's templates name, small fonts
// (96 dpi) and large fonts (120 dpi).
struct FontUnits {
    // Matched on exact font name, point size and dpi; any mismatch falls back to the system font's
    // units.
    const char* font;
    WORD pointSize;
    unsigned dpi;
    BaseUnits units;
};
constexpr FontUnits kFontUnits[] = {
    {"MS Sans Serif", 8, 96, {6, 13}},
    {"MS Sans Serif", 8, 120, {8, 16}},
    {"ＭＳ Ｐゴシック", 9, 96, {6, 12}},
    {"ＭＳ Ｐゴシック", 9, 120, {7, 15}},
};
// The system font's, for GetDialogBaseUnits and fonts not listed.
constexpr BaseUnits kSystemUnits96 = {8, 16}, kSystemUnits120 = {10, 20};

unsigned RootDpi()
{
    try {
        // When CurrentRootFacts throws, small fonts (96 dpi) are assumed.
        return CurrentRootFacts().dpi;
    } catch (const std::runtime_error&) {
        return 96;
    }
}

// Kept per dialog from creation until WM_NCDESTROY. EndDialog sets ended and result, and the modal
// loop reads them. Dialogs are keyed by the handle's low 16 bits (here, in the creation code and
// at WM_NCDESTROY).
struct DialogState {
    DLGPROC proc = nullptr;
    BaseUnits units{};
    bool ended = false;
    INT_PTR result = 0;
    HWND lastFocus = 0; // given back when the dialog is activated again
};
std::map<HWND, DialogState>& Dialogs()
{
    static std::map<HWND, DialogState> dialogs;
    return dialogs;
}
DialogState* StateOf(HWND dialog)
{
    const auto it = Dialogs().find(dialog & 0xFFFF);
    return it == Dialogs().end() ? nullptr : &it->second;
}

// One template per module and id; registering the same key again replaces the pointer. Only the
// pointer is kept, so the template must outlive its registration.
struct TemplateKey {
    HINSTANCE module;
    WORD id;
    auto operator<=>(const TemplateKey&) const = default;
};
std::map<TemplateKey, const DialogTemplate*>& Templates()
{
    static std::map<TemplateKey, const DialogTemplate*> templates;
    return templates;
}

// Rounds as MulDiv does: half away from zero.
LONG Scale(LONG value, int numerator, int denominator)
{
    const long long p = static_cast<long long>(value) * numerator;
    // Scale(5, 6, 4): p = 30, (30 + 2) / 4 = 8, so 7.5 rounds up to 8; Scale(-5, 6, 4) gives -8 by
    // the mirrored branch.
    return LONG(p >= 0 ? (p + denominator / 2) / denominator : -((-p + denominator / 2) / denominator));
}

RECT ToPixels(BaseUnits units, int x, int y, int cx, int cy)
{
    // Dialog units are quarters of the base width and eighths of the base height. With units
    // {6,13}, an item at (10,20) of size 50x14 gives left 15, top (260+4)/8 = 33, width 75 and
    // height (182+4)/8 = 23, so the rect is (15,33)-(90,56). Each size is rounded on its own, not
    // the far edge.
    const LONG left = Scale(x, units.x, 4), top = Scale(y, units.y, 8);
    return {left, top, left + Scale(cx, units.x, 4), top + Scale(cy, units.y, 8)};
}

std::vector<HWND> Children(HWND dialog)
{
    std::vector<HWND> list;
    // Direct children in z-order, which after creation is the template's order.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        list.push_back(c);
    return list;
}

bool IsButtonOfKind(HWND control, DWORD kind)
{
    char name[16] = "";
    GetClassName(control, name, sizeof name);
    return std::strcmp(name, "BUTTON") == 0 && (DWORD(GetWindowLong(control, GWL_STYLE)) & BS_TYPEMASK) == kind;
}

void FocusControl(HWND control)
{
    SetFocus(control);
    // Controls that report DLGC_HASSETSEL get all their text selected when focused, as tabbing
    // into an edit does.
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, -1);
}

// Enter presses the focused push button, else the default button, else IDOK.
int EnterCommand(HWND dialog)
{
    const HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus) &&
        (SendMessage(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        return GetDlgCtrlID(focus);
    const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    // DM_GETDEFID answers DC_HASDEFID in the high word with the id in the low word; any other
    // answer means no default, and IDOK is used.
    return HIWORD(uintptr_t(def)) == DC_HASDEFID ? LOWORD(uintptr_t(def)) : IDOK;
}

} // namespace

void RegisterDialogTemplate(HINSTANCE module, WORD id, const DialogTemplate& dialog)
{
    Templates()[{module, id}] = &dialog;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, WORD id)
{
    const auto it = Templates().find({module, id});
    return it == Templates().end() ? nullptr : it->second;
}

BaseUnits DialogFontBaseUnits(const char* font, WORD pointSize, unsigned dpi)
{
    // A null font skips the table.
    for (const FontUnits& f : kFontUnits)
        if (font && std::strcmp(f.font, font) == 0 && f.pointSize == pointSize && f.dpi == dpi)
            return f.units;
    return dpi >= 120 ? kSystemUnits120 : kSystemUnits96;
}

LONG GetDialogBaseUnits()
{
    const BaseUnits u = RootDpi() >= 120 ? kSystemUnits120 : kSystemUnits96;
    // The low word holds x and the high word y: at 96 dpi this is MAKELPARAM(8,16) = 0x00100008.
    return LONG(MAKELPARAM(u.x, u.y));
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    const DialogState* s = StateOf(dialog);
    // Only dialogs made by CreateDialogIndirectParam have units; each edge is scaled on its own
    // with the units chosen at creation.
    if (!s || !rect || !IsWindow(dialog))
        return 0;
    *rect = {Scale(rect->left, s->units.x, 4), Scale(rect->top, s->units.y, 8), Scale(rect->right, s->units.x, 4),
             Scale(rect->bottom, s->units.y, 8)};
    return 1;
}

void RegisterDialogClasses()
{
    struct Class {
        const char* name;
        WNDPROC proc;
    };
    static constexpr Class kClasses[] = {
        {"#32770", &DefDlgProc},
        {"BUTTON", &detail::ButtonProc},
        {"EDIT", &detail::EditProc},
        {"STATIC", &detail::StaticProc},
        {"COMBOBOX", &detail::ComboProc},
        {"SCROLLBAR", &detail::ScrollBarProc},
        {TRACKBAR_CLASS, &detail::TrackbarProc},
        {UPDOWN_CLASS, &detail::UpDownProc},
    };
    // RegisterClass fails for a class this process already registered; the saved error is put back
    // so that failure leaves no trace in GetLastError.
    const DWORD error = GetLastError();
    for (const Class& c : kClasses) {
        WNDCLASS wc{};
        wc.lpfnWndProc = c.proc;
        wc.lpszClassName = c.name;
        wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        RegisterClass(&wc); // already there for this process: fine
    }
    SetLastError(error);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM param)
{
    if (!dialog) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisterDialogClasses();
    // The units are fixed at creation from the current dpi and stored for MapDialogRect.
    const BaseUnits units = DialogFontBaseUnits(dialog->font, dialog->pointSize, RootDpi());
    const RECT size = ToPixels(units, 0, 0, dialog->cx, dialog->cy);
    int x = 0, y = 0;
    // DS_CENTER centres on the screen: a 300x200 dialog on 640x480 goes to (170,140). Without it
    // the dialog sits at the owner's top-left, or at (0,0) with no owner.
    if (dialog->style & DS_CENTER) {
        x = (GetSystemMetrics(SM_CXSCREEN) - size.right) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - size.bottom) / 2;
    } else if (RECT o{}; owner && GetWindowRect(owner, &o)) {
        x = o.left;
        y = o.top;
    }
    // WS_VISIBLE is held back so the dialog shows only after WM_INITDIALOG has filled it in.
    const HWND window = CreateWindowEx(0, "#32770", InAnsi(dialog->caption).c_str(), dialog->style & ~WS_VISIBLE,
                                       x, y, size.right, size.bottom, owner, 0, instance, nullptr);
    if (!window)
        return 0;
    // Messages the dialog got inside CreateWindowEx found no state and went to the defaults; the
    // dialog procedure sees messages only from here on.
    Dialogs()[window & 0xFFFF] = {proc, units, false, 0};
    for (const DialogItem& item : dialog->items) {
        const RECT r = ToPixels(units, item.x, item.y, item.cx, item.cy);
        const HWND control =
            CreateWindowEx(0, item.className, InAnsi(item.text).c_str(), WS_CHILD | WS_VISIBLE | item.style, r.left,
                           r.top, r.right - r.left, r.bottom - r.top, window, HMENU(item.id), instance, nullptr);
        // One control that cannot be created destroys the whole dialog.
        if (!control) {
            DestroyWindow(window);
            return 0;
        }
        // Controls keep the template's order, which is the tab order.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    const HWND first = GetNextDlgTabItem(window, 0, 0);
    // The first tab stop goes as wParam; a nonzero answer asks the manager to focus it. The
    // procedure may have destroyed the dialog or that control meanwhile, hence the IsWindow checks
    // here and below.
    if (SendMessage(window, WM_INITDIALOG, WPARAM(first), param) && first && IsWindow(first))
        FocusControl(first);
    if ((dialog->style & WS_VISIBLE) && IsWindow(window))
        ShowWindow(window, SW_SHOW);
    return IsWindow(window) ? window : 0;
}

HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param)
{
    // The name is taken as an integer id: only its low 16 bits select the template.
    return CreateDialogIndirectParam(instance, FindDialogTemplate(instance, WORD(reinterpret_cast<uintptr_t>(name))),
                                     owner, proc, param);
}

HWND CreateDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc)
{
    return CreateDialogParam(instance, name, owner, proc, 0);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND owner, DLGPROC proc,
                               LPARAM param)
{
    // A child window cannot own a dialog: its top-level window does, as on Windows.
    while (owner && (DWORD(GetWindowLong(owner, GWL_STYLE)) & WS_CHILD) && GetParent(owner))
        owner = GetParent(owner);
    // The owner is disabled only when it was enabled, so an owner that was already disabled stays
    // disabled afterwards.
    const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, 0);
    const HWND window = dialog ? CreateDialogIndirectParam(instance, dialog, owner, proc, param) : 0;
    // -1 when there is no template, creation fails, or the dialog went away without EndDialog.
    INT_PTR result = -1;
    if (window) {
        // A dialog that ended inside WM_INITDIALOG is never shown.
        if (const DialogState* s = StateOf(window); s && !s->ended)
            ShowWindow(window, SW_SHOW);
        // The loop ends on EndDialog or once the dialog is destroyed, since WM_NCDESTROY drops its
        // state.
        detail::RunModalLoop(
            [window] {
                const DialogState* s = StateOf(window);
                return !s || !IsWindow(window) || s->ended;
            },
            window);
        if (const DialogState* s = StateOf(window); s && s->ended)
            result = s->result;
    }
    // The owner comes back before the dialog goes, so that it is the one activated.
    if (ownerWasEnabled)
        EnableWindow(owner, 1);
    // Ending the dialog hid it; the owner takes the activation over, as on Windows.
    const bool ownerActivated = window && (GetActiveWindow() == 0 || GetActiveWindow() == window);
    // EndDialog only hid the dialog; the modal caller destroys it here.
    if (window && IsWindow(window))
        DestroyWindow(window);
    if (ownerActivated && owner && IsWindowVisible(owner) && IsWindowEnabled(owner))
        SetActiveWindow(owner);
    return result;
}

INT_PTR DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param)
{
    const DialogTemplate* dialog = FindDialogTemplate(instance, WORD(reinterpret_cast<uintptr_t>(name)));
    // A missing template fails with ERROR_RESOURCE_NOT_FOUND before the owner is touched.
    if (!dialog) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return -1;
    }
    return DialogBoxIndirectParam(instance, dialog, owner, proc, param);
}

INT_PTR DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc)
{
    return DialogBoxParam(instance, name, owner, proc, 0);
}

void detail::RunModalLoop(const std::function<bool()>& over, HWND dialog)
{
    while (!over()) {
        MSG msg;
        const BOOL got = GetMessage(&msg, 0, 0, 0);
        if (got == 0) {
            // WM_QUIT is posted again with the same code so the program's outer loop also sees it
            // and ends.
            PostQuitMessage(int(msg.wParam));
            return;
        }
        if (got < 0)
            return;
        // Messages for the dialog and its controls go through IsDialogMessage, which dispatches
        // them itself.
        if (!dialog || !IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    // EndDialog marks and hides the dialog without destroying it; a modeless dialog must still be
    // destroyed by its program.
    DialogState* s = StateOf(dialog);
    if (!s || !IsWindow(dialog))
        return 0;
    s->ended = true;
    s->result = result;
    ShowWindow(dialog, SW_HIDE);
    return 1;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg)
{
    // A message for another window returns 0, so the caller dispatches it itself.
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return 0;
    if (msg->message == WM_KEYDOWN) {
        switch (int(msg->wParam)) {
        case VK_TAB:
            // GetKeyState is negative while Shift is down, which moves backwards.
            if (const HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0))
                FocusControl(next);
            return 1;
        case VK_RETURN: {
            const int id = EnterCommand(dialog);
            // The command goes to the dialog with BN_CLICKED; lParam is 0 when no control has that
            // id.
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog, id)));
            return 1;
        }
        case VK_ESCAPE:
            // Escape always sends IDCANCEL, whether or not a Cancel button exists.
            SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
            return 1;
        default: break;
        }
    }
    // Every other message is dispatched here and reported handled, so the caller must not dispatch
    // it again.
    TranslateMessage(msg);
    DispatchMessage(msg);
    return 1;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A nonzero answer from the dialog procedure is returned as the result, and the default
    // handling below is skipped.
    if (const DialogState* s = StateOf(dialog); s && s->proc)
        if (const BOOL handled = s->proc(dialog, message, wParam, lParam))
            return handled;
    switch (message) {
    case WM_CLOSE:
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case DM_GETDEFID:
        // The first BS_DEFPUSHBUTTON child in z-order is the default; 0 when there is none.
        for (const HWND c : Children(dialog))
            if (IsButtonOfKind(c, BS_DEFPUSHBUTTON))
                return LRESULT(MAKELPARAM(GetDlgCtrlID(c), DC_HASDEFID));
        return 0;
    case WM_ACTIVATE:
        if (DialogState* s = StateOf(dialog); s && LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            // On deactivation the focused control is remembered, so WM_SETFOCUS can give it back.
            s->lastFocus = IsChild(dialog, focus) ? focus : 0;
        }
        break;
    case WM_SETFOCUS: {
        // The dialog itself never keeps the focus: its last control, or the first tab stop.
        const DialogState* s = StateOf(dialog);
        HWND to = s && IsWindow(s->lastFocus) && IsChild(dialog, s->lastFocus) ? s->lastFocus : 0;
        if (!to)
            to = GetNextDlgTabItem(dialog, 0, 0);
        if (to)
            FocusControl(to);
        return 0;
    }
    // Dropping the state here is what ends the modal loop for a dialog that was destroyed.
    case WM_NCDESTROY: Dialogs().erase(dialog & 0xFFFF); break;
    default: break;
    }
    return DefWindowProc(dialog, message, wParam, lParam);
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!IsWindow(dialog))
        return 0;
    // Only direct children are searched; the first one with the id wins.
    for (const HWND c : Children(dialog))
        if (GetDlgCtrlID(c) == id)
            return c;
    return 0;
}

int GetDlgCtrlID(HWND control) { return IsWindow(control) ? int(GetWindowLong(control, GWL_ID)) : 0; }

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size)
{
    const HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // A missing control still leaves an empty string in the buffer.
        if (buffer && size > 0)
            *buffer = 0;
        return 0;
    }
    return UINT(GetWindowText(control, buffer, size));
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text)
{
    const HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowText(control, text) : 0;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    if (translated)
        *translated = 0;
    const HWND control = GetDlgItem(dialog, id);
    if (!control)
        return 0;
    // One byte more than the length leaves room for the terminator; the string is then cut to what
    // was copied.
    std::string text(size_t(GetWindowTextLength(control)) + 1, '\0');
    text.resize(size_t(GetWindowText(control, text.data(), int(text.size()))));
    // Spaces and tabs are trimmed at both ends, and the rest must parse whole: " 42 " gives 42,
    // while "42x", an empty text or an out-of-range number give 0 with translated left 0. Unsigned
    // parsing rejects "-5"; signed parsing returns -5 as 0xFFFFFFFB.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    size_t at = 0;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    size_t end = text.size();
    while (end > at && isSpace(text[end - 1]))
        --end;
    const char* first = text.data() + at;
    const char* last = text.data() + end;
    UINT value = 0;
    if (isSigned) {
        int32_t v = 0;
        const auto [p, ec] = std::from_chars(first, last, v);
        if (ec != std::errc{} || p != last || first == last)
            return 0;
        value = UINT(v);
    } else {
        const auto [p, ec] = std::from_chars(first, last, value);
        if (ec != std::errc{} || p != last || first == last)
            return 0;
    }
    if (translated)
        *translated = 1;
    return value;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // Signed output reads the bits as int32: 0xFFFFFFFF prints as "-1".
    const std::string text = isSigned ? std::to_string(int32_t(value)) : std::to_string(value);
    return SetDlgItemText(dialog, id, text.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    const HWND control = GetDlgItem(dialog, id);
    if (!control)
        return 0;
    // The call succeeds once the control exists, whatever the control does with BM_SETCHECK.
    SendMessage(control, BM_SETCHECK, check, 0);
    return 1;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    return control ? UINT(SendMessage(control, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check)
{
    bool any = false;
    for (const HWND c : Children(dialog)) {
        const int id = GetDlgCtrlID(c);
        // Any child in the inclusive range is set, whatever its class. A check id outside the
        // range unchecks them all, and 0 is returned only when no child is in range.
        if (id >= first && id <= last) {
            SendMessage(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
            any = true;
        }
    }
    return any ? 1 : 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND control = GetDlgItem(dialog, id);
    return control ? SendMessage(control, message, wParam, lParam) : 0;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> stops;
    for (const HWND c : Children(dialog)) {
        const DWORD style = DWORD(GetWindowLong(c, GWL_STYLE));
        // Only visible, enabled WS_TABSTOP children count, in z-order.
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED))
            stops.push_back(c);
    }
    if (stops.empty())
        return 0;
    if (previous)
        std::reverse(stops.begin(), stops.end());
    const auto at = std::find(stops.begin(), stops.end(), control);
    // Stepping wraps around: from the last stop, or from a control that is not a stop (0
    // included), comes the first one. With stops A, B, C, going back from A reverses the list to
    // C, B, A and gives C.
    if (at == stops.end() || at + 1 == stops.end())
        return stops.front();
    return *(at + 1);
}

} // namespace win32
