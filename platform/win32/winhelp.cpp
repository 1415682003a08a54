/*
 * Records each WinHelp call for the host to read back, and plays the user's F1 press and right
 * click on a dialog control. UserHelpOn and UserContextOn put input in the program's queue and let
 * it settle. The program's default procedure then reaches DefaultHelp, which turns F1 into WM_HELP
 * and a right button up into WM_CONTEXTMENU, and passes both from each child up to its parent.
 */
#include "platform/win32/winhelp.h"

#include "platform/win32/desktop.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window_state.h"

namespace win32 {
namespace {

std::vector<HelpCall>& Calls()
{
    static std::vector<HelpCall> calls;
    return calls;
}

// A table longer than any dialog's is taken as missing its end.
constexpr size_t kLongestTable = 1024;

} // namespace

BOOL WinHelp(HWND window, const char* file, UINT command, uintptr_t data)
{
    PlatformCall();
    HelpCall call{window, file ? file : "", command, data, {}};
    if ((command == HELP_WM_HELP || command == HELP_CONTEXTMENU) && data) {
        const auto* pairs = reinterpret_cast<const DWORD*>(data);
        // The table is read pair by pair and stops at the first pair whose first DWORD is zero;
        // for {101,5001, 102,5002, 0,0} the record holds two pairs.
        for (size_t i = 0; pairs[2 * i] != 0; ++i) {
            // After 1024 pairs with no end the call fails and nothing is recorded.
            if (i == kLongestTable)
                return 0;
            call.table.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
        }
    }
    Calls().push_back(std::move(call));
    return 1;
}

const std::vector<HelpCall>& HelpCalls() { return Calls(); }

void ResetHelpCalls() { Calls().clear(); }

bool UserHelpOn(int id)
{
    if (!UserFocus(id))
        return false;
    PressKey(VK_F1);
    return true;
}

bool UserContextOn(int id)
{
    const HWND control = ActiveDialogControl(id);
    RECT r{};
    if (!control || !GetWindowRect(control, &r))
        return false;
    MovePointer((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    detail::DesktopState& d = detail::Desk();
    POINT at = d.pointer;
    ScreenToClient(control, &at);
    // The key state is set around each message, so GetAsyncKeyState called while they are handled
    // sees the right button down, then up.
    d.keys[VK_RBUTTON] = true;
    detail::PostInput(control, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
    Settle();
    d.keys[VK_RBUTTON] = false;
    detail::PostInput(control, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    Settle();
    return true;
}

bool detail::DefaultHelp(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYF1: {
        // WM_HELP goes back to the same window, so a child's default procedure then hands it on
        // through the case below.
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, int(GetWindowLong(window, GWL_ID)), window, 0, {}};
        GetCursorPos(&info.MousePos);
        SendMessage(window, WM_HELP, 0, LPARAM(&info));
        return true;
    }
    case WM_RBUTTONUP: {
        POINT at{};
        GetCursorPos(&at);
        SendMessage(window, WM_CONTEXTMENU, WPARAM(window), MAKELPARAM(at.x, at.y));
        return true;
    }
    case WM_HELP:
    case WM_CONTEXTMENU:
        // Only children forward. Since the parent's default procedure does the same, the message
        // climbs to the first top-level window and stops there.
        if (GetWindowLong(window, GWL_STYLE) & LONG(WS_CHILD))
            if (const HWND parent = GetParent(window))
                SendMessage(parent, message, wParam, lParam);
        return true;
    default: return false;
    }
}

} // namespace win32
