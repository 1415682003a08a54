// The desktop's state, shared by window.cpp, message.cpp and desktop.cpp. Exactly one program
// (or the host) runs at a time, so the state needs no lock.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/hook.h"
#include "platform/win32/window.h"

namespace win32::detail {

struct Surface;
struct GdiState;

struct WindowClassRecord {
    std::string name;
    ATOM atom;
    uint32_t process;
    HINSTANCE instance;
    UINT style;
    WNDPROC proc;
    int windowExtra;
    HICON icon;
    HCURSOR cursor;
    HBRUSH background;
};

struct WindowRecord {
    HWND handle;
    uint32_t process;
    std::shared_ptr<WindowClassRecord> windowClass;
    std::string title;
    DWORD style;
    DWORD exStyle;
    HWND parent; // a child's parent; 0 for a top-level window
    HWND owner;
    RECT rect;     // in the parent's client area, on the screen for a top-level window
    RECT restored; // the last rectangle while neither minimised nor maximised
    WNDPROC proc;
    std::vector<HWND> children; // z-order, top first
    HWND lastActivePopup = 0;
    LONG id = 0;
    LONG userData = 0;
    std::vector<BYTE> extra;
    bool needsPaint = false;
    bool needsErase = true;
    bool destroying = false;
    std::shared_ptr<Surface> surface; // what the window drew (gdi.h)
};

// A message sent to another program, answered when done.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    uint32_t from;
    bool done = false;
    LRESULT result = 0;
    std::function<void()> work = {}; // set: done on the program's turn instead of a message
};

struct MessageQueue {
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quit = false;
    int quitCode = 0;
};

struct Timer {
    HWND window;
    uintptr_t id;
    uint32_t process;
    UINT interval;
    uint64_t dueMs;
    TIMERPROC proc;
    uint64_t order;
};

inline constexpr HWND kDesktopHandle = 0x0080;

struct HookRecord {
    HHOOK handle;
    int kind;
    HOOKPROC proc;
    std::string library; // the Windows path it was loaded from
    uint32_t installer;
    std::map<uint32_t, HMODULE> loadedIn; // where the desktop loaded it
};

struct DesktopState {
    std::map<HWND, WindowRecord> windows; // the desktop window included; its children are the top level
    std::vector<std::shared_ptr<WindowClassRecord>> classes;
    ATOM nextAtom = 0xC000;
    HWND nextHandle = kDesktopHandle + 4;
    std::map<uint32_t, MessageQueue> queues;
    std::vector<Timer> timers;
    uint64_t timerOrder = 0;
    uintptr_t nextThreadTimer = 0x7FF0;
    HWND active = 0;
    HWND focus = 0;
    HWND capture = 0;
    POINT pointer{0, 0};
    std::array<bool, 256> keys{};
    int width = 640;
    int height = 480;
    std::vector<Activation> activations;
    std::vector<std::string> trace;
    uint32_t settleMs = 1000;
    std::map<HCURSOR, std::string> cursors;       // what each cursor handle shows
    std::map<std::string, HCURSOR> loadedCursors; // LoadCursor hands out one handle a cursor
    HCURSOR nextCursor = 0x2000;
    HCURSOR cursor = 0;
    std::string systemArrow = "arrow";
    std::vector<HookRecord> hooks; // newest first
    HHOOK nextHook = 0x0C00;
    std::map<uint32_t, std::vector<HHOOK>> runningHooks; // a process's hook procedures now running, innermost last
    std::shared_ptr<GdiState> gdi;                       // made on first use (gdi_state.h)
};

DesktopState& Desk();
// The live window, or nullptr (dead handles and the high word ignored, as Windows 95 does).
WindowRecord* Find(HWND window);
// The list a window sits in: its parent's children, or the top level.
std::vector<HWND>& Siblings(const WindowRecord& w);
// The window's top-level ancestor (itself when top-level).
HWND TopLevelOf(HWND window);
// The window's rectangle on the screen.
RECT ScreenRect(const WindowRecord& w);
bool IsVisibleOnScreen(const WindowRecord& w);

// Calls the window's procedure now, on the running program, with a trace line.
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t from);
// Delivers a message without waiting for its answer: at once in the window's own program,
// else ahead of everything in its queue.
void Notify(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs work on the process's turn, ahead of what waits in its queue; at once when the process
// runs now or is the host.
void QueueWork(uint32_t process, std::function<void()> work);
// Puts a message in the input queue of the window's program.
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Makes a top-level window the active one and records how.
void Activate(HWND window, ActivationKind kind);
void ChangeFocus(HWND window);
// The timers of a window go with it.
void ForgetWindowTimers(HWND window);
// A program's queue and timers go at its end; whoever waits on a message sent to it gets 0.
void ForgetQueue(uint32_t process);

} // namespace win32::detail
