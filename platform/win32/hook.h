// Hooks for every program on the desktop: a procedure in a library, called for the activations
// (WH_CBT, HCBT_ACTIVATE) and keys (WH_KEYBOARD) of all threads.
//
// The procedure runs in the program whose event it is: on that program's turn, ahead of what
// waits in its queue, the desktop loads the hook's library there (its attach runs in that
// process) and calls the newest hook; CallNextHookEx goes on down the chain. A key reaches the
// focus window only after the chain, and not at all when the chain answers nonzero; an
// activation has already happened when the chain hears of it. Each call is recorded in the
// root's record as the process's ("hook WH_CBT 5 0x<wParam> <library>"). The hooks of a program
// go when it ends, and the desktop frees their libraries in the other programs on their turn.
// A hook for an event of a host window runs at once, on whoever caused the event.
#pragma once

#include <functional>
#include <memory>

#include "platform/win32/window.h"

namespace win32 {

using HHOOK = uint32_t;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_KEYBOARD = 2;
inline constexpr int WH_CBT = 5;
inline constexpr int HC_ACTION = 0;
inline constexpr int HCBT_ACTIVATE = 5;

inline constexpr LONG ERROR_INVALID_HOOK_FILTER = 1426;
inline constexpr LONG ERROR_INVALID_FILTER_PROC = 1427;
inline constexpr LONG ERROR_HOOK_NEEDS_HMOD = 1428;
inline constexpr LONG ERROR_INVALID_HOOK_HANDLE = 1404;

// The record WH_CBT gets with HCBT_ACTIVATE (lParam points at it).
struct CBTACTIVATESTRUCT {
    BOOL fMouse; // the activation came from a click
    HWND hWndActive;
};

// Only WH_CBT and WH_KEYBOARD, for all threads (threadId 0), with a procedure in a loaded
// library of the caller.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// The answer of the hook after the one running in this process (after hook when none runs), 0
// when it is the last.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

namespace detail {
// The chain of that kind hears of an event of a window of process (see above); lParam is the
// record's address when there is one, kept until then. After the chain, on the same turn,
// after() runs with its answer.
void RunHooks(uint32_t process, int idHook, int code, WPARAM wParam, LPARAM lParam, std::shared_ptr<void> record,
              std::function<void(LRESULT)> after);
bool HooksOfKind(int idHook);
// The hooks the process installed go, and it leaves every hook's list of loads (its end).
void ForgetProcessHooks(uint32_t process);
} // namespace detail

} // namespace win32
