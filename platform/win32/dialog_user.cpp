#include "platform/win32/dialog_user.h"

#include <charconv>

#include "platform/win32/controls.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog.h"

namespace win32 {
namespace {

HWND FindControl(HWND parent, int id)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == id)
            return c;
        if (const HWND inner = FindControl(c, id))
            return inner;
    }
    return 0;
}

} // namespace

HWND ActiveDialogControl(int id)
{
    Settle(); // a dialog just made shows and takes the focus first
    const HWND active = GetForegroundWindow();
    return active ? FindControl(active, id) : 0;
}

bool UserClickControl(int id)
{
    const HWND control = ActiveDialogControl(id);
    return control && ClickWindow(control);
}

bool UserCheck(int id)
{
    const HWND control = ActiveDialogControl(id);
    if (!control)
        return false;
    if (SendMessage(control, BM_GETCHECK, 0, 0) != BST_CHECKED && !ClickWindow(control))
        return false;
    return SendMessage(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool UserFocus(int id)
{
    const HWND control = ActiveDialogControl(id);
    if (!control)
        return false;
    SetFocus(control);
    Settle();
    return true;
}

bool UserType(int id, const std::string& text)
{
    if (!UserFocus(id))
        return false;
    const HWND control = ActiveDialogControl(id);
    for (const char c : text) {
        PostMessage(control, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1);
        Settle();
    }
    return true;
}

bool UserSelect(int id, const std::string& item)
{
    const HWND control = ActiveDialogControl(id);
    if (!control)
        return false;
    int index = -1;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), index);
    if (item.empty() || error != std::errc() || end != item.data() + item.size())
        index = int(SendMessage(control, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(item.c_str())));
    if (index < 0 || index >= int(SendMessage(control, CB_GETCOUNT, 0, 0)))
        return false;
    SetFocus(control);
    Settle();
    for (int now = int(SendMessage(control, CB_GETCURSEL, 0, 0)); now != index; now += now < index ? 1 : -1)
        PressKey(now < index ? VK_DOWN : VK_UP);
    return true;
}

bool UserDrag(int id, int x1, int y1, int x2, int y2)
{
    const HWND control = ActiveDialogControl(id);
    if (!control)
        return false;
    PostMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x1, y1));
    PostMessage(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x2, y2));
    PostMessage(control, WM_LBUTTONUP, 0, MAKELPARAM(x2, y2));
    Settle();
    return true;
}

} // namespace win32
