// The host's side of the desktop: the user's input (the pointer, clicks, keys, Alt+Tab), the
// record of every activation and how it came about, the trace of every message a window
// procedure received, the screen, and the list of windows. Tests and the runner's script call
// these between runs of the programs; after each input the programs run until they all wait
// again (bounded by the settle time), so that what they do in answer is done.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/window.h"

namespace win32 {

enum class ActivationKind { Click, AltTab, Program };
const char* ActivationKindName(ActivationKind kind);

struct Activation {
    uint32_t timeMs;
    HWND window;
    HWND previous;
    ActivationKind kind;
};
const std::vector<Activation>& Activations();

// Every message a window procedure received, one line each:
//   <time> ms  #<process> 0x<window> <MESSAGE> 0x<wParam> 0x<lParam>[ from #<process>]
// ("from" marks a message sent from another program; lParam that carries an address prints
// as "ptr").
const std::vector<std::string>& MessageTrace();
// The name of a message number ("WM_USER+1" for numbers past WM_USER).
std::string MessageName(UINT message);

// The screen, 640x480 until told otherwise.
void SetScreenSize(int width, int height);
// The longest the programs run after an input before the host goes on (milliseconds on the
// clock); the runner makes it the time its script has left.
void SetSettleBound(uint32_t ms);
// Runs the programs until every one waits again.
void Settle();

void MovePointer(int x, int y);
// A left click (or double click) at a point on the screen; the window under it is activated
// (unless it is active) and gets its button messages.
void ClickAt(int x, int y, bool twice = false);
// A click in the middle of the window's visible part on the screen; false when it is dead or
// hidden.
bool ClickWindow(HWND window, bool twice = false);

inline constexpr unsigned kWithShift = 1;
inline constexpr unsigned kWithCtrl = 2;
inline constexpr unsigned kWithAlt = 4;
// Presses and releases a key with modifiers held; the focus window (or the active window) gets
// WM_KEYDOWN and WM_KEYUP (the SYS forms with Alt). Alt+Tab switches the active window instead.
void PressKey(int key, unsigned modifiers = 0);
// Holds a key down or lets it go, for GetAsyncKeyState.
void HoldKey(int key, bool down);
// A key named as the script names it ("a", "F1", "Tab", "Enter", "Esc", ...); 0 when unknown.
int KeyByName(std::string_view name);

// The activation a taskbar click makes: the program's first visible top-level window; false
// when it has none. The program is named by its file name ("qldpms.exe") or by "#<process>".
bool ActivateProgram(std::string_view program);

// Runs the programs until a top-level window of the class (and title, when given) exists;
// false when the bound comes first.
bool WaitForWindow(const std::string& className, const std::optional<std::string>& title, uint32_t boundMs);

// Every window, top-level ones in z-order, children indented under their parent:
//   0x<handle> "<class>" "<title>" (<left>,<top>)-(<right>,<bottom>) <visible|hidden> #<process> <program>
void ListWindows(std::ostream& out);

// Cursors by what they show ("arrow", "wait", "#102 of C:\QL\QLPRIK.EXE"; "none" for no
// cursor): the one a program last set, and the system's normal arrow.
std::string CursorName(HCURSOR cursor);
HCURSOR CurrentCursor();
std::string SystemArrowName();

namespace detail {
// The end of a program: its windows, classes, timers and queue go without their procedures
// being called, and whoever waits on a message sent to it gets 0.
void EndProgramWindows(uint32_t process);
// Forgets every window, class, queue, timer, activation and trace line (test isolation).
void ResetDesktop();
} // namespace detail

} // namespace win32
