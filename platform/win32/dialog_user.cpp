/*
 * Acts as a user on the foreground window's controls. A control is found by id or caption with a
 * depth-first walk of that window's children, and then gets posted mouse messages or key presses.
 * Settle runs after each step, so the programs handle the input before the next step starts. Each
 * action returns false when the control is not found or the action cannot be carried out.
 */
#include "platform/win32/dialog_user.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>

#include "platform/win32/ansi.h"
#include "platform/win32/controls.h"
#include "platform/win32/desktop.h"
#include "platform/win32/dialog.h"

namespace win32 {
namespace {

// Pre-order search: each child is checked and then its own descendants, before its later siblings,
// so a nested match can win over a sibling further down. Returns 0 when no window has the id.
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

// Walks the tree in the same order as FindControl but matches captions with every '&' removed, so
// "&Open" matches "Open". A hidden window never matches, but its children are still searched.
HWND FindCaptioned(HWND parent, const std::string& caption)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        // The buffer has one byte more than the reported length, for the terminator. It is then
        // cut to the count actually copied, and a negative count leaves it empty.
        std::string text(size_t(GetWindowTextLength(c)) + 1, '\0');
        text.resize(size_t(std::max(GetWindowText(c, text.data(), int(text.size())), 0)));
        std::erase(text, '&');
        if (text == caption && IsWindowVisible(c))
            return c;
        if (const HWND inner = FindCaptioned(c, caption))
            return inner;
    }
    return 0;
}

// Posting queues the messages in order: button down, a move only when the release point differs,
// then button up with no button held. Settle lets the control handle them before this returns.
void Press(HWND control, POINT at, POINT release)
{
    PostMessage(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    if (release.x != at.x || release.y != at.y)
        PostMessage(control, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(release.x, release.y));
    PostMessage(control, WM_LBUTTONUP, 0, MAKELPARAM(release.x, release.y));
    Settle();
}

bool IsTrackbar(HWND control)
{
    char name[32] = {};
    GetClassName(control, name, sizeof name);
    // The class name is compared without regard to case. A name longer than the buffer is cut off
    // and then does not match.
    return AnsiEqualNoCase(name, TRACKBAR_CLASS);
}

bool DragThumb(HWND control, int pos)
{
    // The drag runs from the thumb's current spot to the point of position pos. It gives false
    // when either point cannot be found.
    const std::optional<POINT> from = RangeSpotPoint(control, RangeSpot::Thumb), to = RangeThumbPoint(control, pos);
    if (!from || !to)
        return false;
    Press(control, *from, *to);
    return true;
}

} // namespace

HWND ActiveDialogControl(int id)
{
    Settle(); // a dialog just made shows and takes the focus first
    // With no foreground window there is nothing to search, so the result is 0.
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
    // The box is clicked only when it is not yet checked, so a checked box stays checked. The
    // state is read again afterwards: a click that leaves it unchecked gives false.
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
    // As when tabbing in: an edit's text is selected, so what is typed next replaces it.
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessage(control, EM_SETSEL, 0, -1);
    Settle();
    return true;
}

bool UserType(int id, const std::string& text)
{
    if (!UserFocus(id))
        return false;
    // Each character is posted as WM_CHAR with a repeat count of 1 and settled on its own, so the
    // control handles them one at a time.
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
    // A whole decimal number picks that index: "2" gives 2. An empty item, or text such as "2a" or
    // "Red", is looked up by exact text from the start of the list. A miss gives a negative index,
    // and the range check rejects it.
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), index);
    if (item.empty() || error != std::errc() || end != item.data() + item.size())
        index = int(SendMessage(control, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(item.c_str())));
    if (index < 0 || index >= int(SendMessage(control, CB_GETCOUNT, 0, 0)))
        return false;
    SetFocus(control);
    Settle();
    // One arrow key per step from the current selection to the target: from 1 to 4 this is three
    // down presses, and from 4 to 1 three up presses.
    for (int now = int(SendMessage(control, CB_GETCURSEL, 0, 0)); now != index; now += now < index ? 1 : -1)
        PressKey(now < index ? VK_DOWN : VK_UP);
    return true;
}

bool UserClickCaption(const std::string& caption)
{
    Settle();
    const HWND active = GetForegroundWindow();
    const HWND control = active ? FindCaptioned(active, caption) : 0;
    return control && ClickWindow(control);
}

bool UserScroll(int id, ScrollBy by, int n)
{
    const HWND control = ActiveDialogControl(id);
    if (!control)
        return false;
    if (by == ScrollBy::Thumb)
        return DragThumb(control, n);
    // A trackbar has no arrows: its lines are the arrow keys.
    if (by == ScrollBy::Line && IsTrackbar(control)) {
        SetFocus(control);
        Settle();
        for (int i = 0; i < std::abs(n); ++i)
            PressKey(n > 0 ? VK_RIGHT : VK_LEFT);
        return true;
    }
    // The sign of n picks the direction and its size the number of presses. Page with n = -3
    // presses the LessPage spot three times. With n = 0 nothing is pressed and the result is true.
    const RangeSpot spot = by == ScrollBy::Line ? (n > 0 ? RangeSpot::MoreLine : RangeSpot::LessLine)
                                                : (n > 0 ? RangeSpot::MorePage : RangeSpot::LessPage);
    for (int i = 0; i < std::abs(n); ++i) {
        // The thumb moves between pages, and the control may go with its dialog.
        const std::optional<POINT> at = IsWindow(control) ? RangeSpotPoint(control, spot) : std::nullopt;
        if (!at)
            return false;
        Press(control, *at, *at);
    }
    return true;
}

bool UserSlide(int id, int n)
{
    const HWND control = ActiveDialogControl(id);
    return control && IsTrackbar(control) && DragThumb(control, n);
}

bool UserDrag(int id, int x1, int y1, int x2, int y2)
{
    const HWND control = ActiveDialogControl(id);
    if (!control)
        return false;
    // The points are client coordinates and are passed on unchecked. The move is posted only when
    // the two points differ.
    Press(control, {x1, y1}, {x2, y2});
    return true;
}

} // namespace win32
