// Help, headless: WinHelp calls are recorded (window, file, command and, for the
// control-help commands, the {control id, topic} table read up to its closing zero pair), and
// the user's F1 and right clicks reach the program as Windows sends them: F1 makes WM_HELP for
// the focused window, a right button up makes WM_CONTEXTMENU; a child's default procedure
// hands either on to its parent, so a dialog hears of its controls.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/window.h"

namespace win32 {

// WM_HELP, WM_CONTEXTMENU and HELPINFO are in window.h.
inline constexpr UINT WM_KEYF1 = 0x004D;

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr UINT HELP_QUIT = 0x0002;
inline constexpr UINT HELP_CONTENTS = 0x0003;
inline constexpr UINT HELP_CONTEXTMENU = 0x000A;
inline constexpr UINT HELP_WM_HELP = 0x000C;

// data: for HELP_WM_HELP and HELP_CONTEXTMENU the address of the table of DWORD pairs; for
// HELP_CONTEXT the topic.
BOOL WinHelp(HWND window, const char* file, UINT command, uintptr_t data);

// ---- The host's side ----

struct HelpCall {
    HWND window;
    std::string file;
    UINT command;
    uintptr_t data;                              // as passed, for commands without a table
    std::vector<std::pair<DWORD, DWORD>> table; // up to, not with, the closing zero pair
};
const std::vector<HelpCall>& HelpCalls();
void ResetHelpCalls();

// The user presses F1 on the control of the active window with that id, or right-clicks it;
// false when there is no such control.
bool UserHelpOn(int id);
bool UserContextOn(int id);

// For the default window procedure: F1, WM_HELP and WM_CONTEXTMENU handed on, and the right
// button's WM_CONTEXTMENU. True when the message was one of them.
namespace detail {
bool DefaultHelp(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
}

} // namespace win32
