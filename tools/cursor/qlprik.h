// QLPRIK, the auto-pointer: a hidden background program that moves the pointer to every window
// activated by the keyboard or by a program (QLHOOKS reports those), optionally in a visible
// flight shown with eight direction cursors. One instance, found by its window class; the
// cursor page tells it to re-read its settings (1025) or to end (WM_DESTROY).
//
// Exit code: the wParam of the last message (0 after WM_DESTROY); 0 when another instance runs.
#pragma once

#include <span>

#include "platform/win32/window.h"

inline constexpr const char* QLPRIK_CLASS = "QLT:PRIKLET";
inline constexpr const char* QLPRIK_TITLE = "Priklet";
inline constexpr win32::UINT QLPRIK_REREAD = win32::WM_USER + 1;
inline constexpr win32::UINT QLPRIK_RETRY_TIMER = 1;
inline constexpr win32::UINT QLPRIK_RETRY_MS = 200;
// A flight's step: the pointer is put on its way about this often.
inline constexpr win32::DWORD QLPRIK_FLIGHT_STEP_MS = 10;
// A pointer found further than this from where the flight put it has been moved by the user.
inline constexpr int QLPRIK_USER_MOVE = 10;

// The direction cursors' resource ids: up, up-right, right, down-right, down, down-left, left,
// up-left.
inline constexpr int QLPRIK_CURSOR_COUNT = 8;
inline constexpr win32::WORD QLPRIK_FIRST_CURSOR = 102;

// Pixels a second for a "scroll" index; any index but 0 to 2 counts as 0.
win32::DWORD PrikSpeed(int scroll);

// The direction cursor's index for a movement by (dx, dy).
int PrikDirectionIndex(int dx, int dy);

// Where the pointer goes for the window: false when the pointer is already inside it.
bool PrikTargetPoint(win32::HWND window, const win32::RECT& screen, win32::POINT* target);

// Flies the pointer from where it is to target at speed pixels a second, shown with the direction
// cursor of `cursors` (eight, by index) unless the user has an arrow of their own. Answers where
// the flight ended: target, or where the user put the pointer.
win32::POINT PrikFly(win32::POINT target, win32::DWORD speed, const win32::HCURSOR* cursors);

// The cursor pictures 102 to 109, as resources of the program's image.
std::span<const win32::ModuleResource> PrikCursorResources();

// "qlprik.exe", reached through its file; it links QLHOOKS.DLL.
const win32::ModuleImage& QlprikImage();
