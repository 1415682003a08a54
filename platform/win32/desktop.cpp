/*
 * Simulates the user's input to the hosted programs and keeps the table of cursors. Pointer moves,
 * clicks and key presses update the shared DesktopState (pointer, pressed-key table, capture,
 * focus and active window). They then become posted mouse or key messages for the window that
 * should get them, and Settle runs the programs so their answer is done before the next input.
 * Keyboard input passes through WH_KEYBOARD hooks whenever any are installed. Cursors are handles
 * with a description each, and LoadCursor hands out one shared handle per description, which
 * DestroyCursor and SetSystemCursor never erase.
 */
#include "platform/win32/desktop.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
#include "platform/win32/gdi.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window_state.h"

namespace win32 {

using namespace detail;

namespace {

// A key name the script may use beyond single letters and digits; lookup ignores case and the
// first match wins, so "Esc" and "Escape" both give VK_ESCAPE.
struct KeyName {
    const char* name;
    int key;
};

constexpr KeyName kKeyNames[] = {
    {"Tab", VK_TAB},       {"Enter", VK_RETURN},    {"Esc", VK_ESCAPE},      {"Space", VK_SPACE},
    {"Backspace", VK_BACK}, {"Delete", VK_DELETE},  {"Left", VK_LEFT},       {"Right", VK_RIGHT},
    {"Up", VK_UP},         {"Down", VK_DOWN},       {"Shift", VK_SHIFT},     {"Ctrl", VK_CONTROL},
    {"Alt", VK_MENU},      {"Escape", VK_ESCAPE},   {"Home", VK_HOME},       {"End", VK_END},
    {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT},
};

struct SystemCursor {
    DWORD id;
    const char* name;
};

// The only ids LoadCursor accepts with a null instance; any other id then fails with
// ERROR_RESOURCE_NOT_FOUND.
constexpr SystemCursor kSystemCursors[] = {
    {32512, "arrow"}, {32513, "ibeam"}, {32514, "wait"}, {32515, "cross"}, {32516, "uparrow"}, {32650, "appstarting"},
};

// Offsets the screen point by the top-left of ScreenRect: a window at (100,50) with the pointer at
// (130,70) gets lParam (30,20).
LPARAM ClientPoint(const WindowRecord& w, POINT screen)
{
    const RECT r = ScreenRect(w);
    return MAKELPARAM(screen.x - r.left, screen.y - r.top);
}

// Mouse messages report the button and modifier state from the keys table, so what ClickAt and
// HoldKey set shows up in wParam.
WPARAM ButtonFlags()
{
    const DesktopState& d = Desk();
    return (d.keys[VK_LBUTTON] ? MK_LBUTTON : 0) | (d.keys[VK_RBUTTON] ? MK_RBUTTON : 0) |
           (d.keys[VK_SHIFT] ? MK_SHIFT : 0) | (d.keys[VK_CONTROL] ? MK_CONTROL : 0);
}

// The capture window takes the mouse while it still exists; a capture handle whose window is gone
// falls back to the window under the pointer.
HWND MouseTarget()
{
    const DesktopState& d = Desk();
    return Find(d.capture) ? d.capture : WindowFromPoint(d.pointer);
}

// A disabled window gets no mouse input unless it holds the capture.
void Mouse(HWND target, UINT message)
{
    const WindowRecord* w = Find(target);
    if (w && (!(w->style & WS_DISABLED) || w->handle == Desk().capture))
        PostInput(w->handle, message, ButtonFlags(), ClientPoint(*w, Desk().pointer));
}

// A key going down or up, to the focus window (or the active one).
void KeyEvent(int key, bool down)
{
    DesktopState& d = Desk();
    // The key state is stored before the target check, so a held key is recorded even when no
    // window can receive it.
    d.keys[size_t(key)] = down;
    const HWND target = Find(d.focus) ? d.focus : d.active;
    if (!Find(target))
        return;
    // The SYS forms are used with Alt held and Ctrl not held, or for Alt itself; Ctrl+Alt
    // combinations arrive as plain WM_KEYDOWN and WM_KEYUP.
    const bool system = (d.keys[VK_MENU] && !d.keys[VK_CONTROL]) || key == VK_MENU;
    const UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Repeat count 1, bit 29 while Alt is down, bits 30 and 31 on release. Releasing Alt itself
    // clears keys[VK_MENU] at the line above first, so its data is 1 | 3<<30 = 0xC0000001.
    const LPARAM data = LPARAM(1u | (d.keys[VK_MENU] ? 1u << 29 : 0u) | (down ? 0u : 3u << 30));
    if (!HooksOfKind(WH_KEYBOARD)) {
        PostInput(target, message, WPARAM(key), data);
        return;
    }
    // The hooks run in the target's process; a nonzero answer from them swallows the key, so it is
    // never posted.
    RunHooks(Find(target)->process, WH_KEYBOARD, HC_ACTION, WPARAM(key), data, nullptr, [=](LRESULT answer) {
        if (!answer)
            PostInput(target, message, WPARAM(key), data);
    });
}

// Alt+Tab: the next window in z-order that the switcher shows becomes the active one.
void SwitchWindows()
{
    DesktopState& d = Desk();
    // Top-level windows are walked in z-order and the first one that qualifies wins; when none
    // does, the active window stays as it was.
    for (HWND h : Find(kDesktopHandle)->children) {
        const WindowRecord& w = *Find(h);
        if (h == d.active || w.owner || !(w.style & WS_VISIBLE) || (w.style & WS_DISABLED) ||
            (w.exStyle & WS_EX_TOOLWINDOW))
            continue;
        Activate(h, ActivationKind::AltTab);
        if (IsIconic(h))
            ShowWindow(h, SW_RESTORE);
        return;
    }
}

// Text that cannot be converted is printed as it stands.
std::string Utf8(const std::string& ansi) { return AnsiToUtf8(ansi).value_or(ansi); }

// Depth-first over the tree, two spaces of indent per level; windows with process 0 are shown as
// belonging to "host".
void ListFrom(const std::vector<HWND>& list, int depth, std::ostream& out)
{
    for (HWND h : list) {
        const WindowRecord& w = *Find(h);
        const RECT r = ScreenRect(w);
        const std::string program = w.process ? ProgramPathOf(w.process) : "host";
        char line[96];
        std::snprintf(line, sizeof line, "0x%04X", w.handle);
        char rect[80];
        std::snprintf(rect, sizeof rect, "(%d,%d)-(%d,%d)", r.left, r.top, r.right, r.bottom);
        out << std::string(size_t(depth) * 2, ' ') << line << " \"" << Utf8(w.windowClass->name) << "\" \""
            << Utf8(w.title) << "\" " << rect << (IsVisibleOnScreen(w) ? " visible" : " hidden") << " #"
            << w.process << " " << Utf8(program) << "\n";
        ListFrom(w.children, depth + 1, out);
    }
}

// Each call makes a new handle, even for a description already present, stepping nextCursor by 2.
HCURSOR NewCursor(const std::string& description)
{
    DesktopState& d = Desk();
    const HCURSOR handle = d.nextCursor;
    d.nextCursor += 2;
    d.cursors[handle] = description;
    return handle;
}

// A handle is shared when LoadCursor handed it out; shared handles stay registered so every later
// LoadCursor of that description still returns a valid handle.
bool Shared(HCURSOR cursor)
{
    for (const auto& [name, handle] : Desk().loadedCursors)
        if (handle == cursor)
            return true;
    return false;
}

} // namespace

const char* ActivationKindName(ActivationKind kind)
{
    switch (kind) {
    case ActivationKind::Click: return "click";
    case ActivationKind::AltTab: return "alt-tab";
    case ActivationKind::Program: return "program";
    }
    return "?";
}

const std::vector<Activation>& Activations() { return Desk().activations; }

const std::vector<std::string>& MessageTrace() { return Desk().trace; }

// At least 1 in each direction keeps MovePointer's clamp range (0 to width-1) valid.
void SetScreenSize(int width, int height)
{
    Desk().width = std::max(width, 1);
    Desk().height = std::max(height, 1);
}

void SetSettleBound(uint32_t ms) { Desk().settleMs = ms; }

void Settle()
{
    // With no program running there is nothing to wait for.
    if (ProgramsRunning())
        RunUntilIdle(Desk().settleMs);
}

void MovePointer(int x, int y)
{
    DesktopState& d = Desk();
    // Out-of-screen points are pulled to the edge: (700,-5) on 640x480 becomes (639,0). An
    // unchanged point sends no WM_MOUSEMOVE and runs nothing.
    const POINT to{std::clamp(x, 0, d.width - 1), std::clamp(y, 0, d.height - 1)};
    if (to == d.pointer)
        return;
    d.pointer = to;
    Mouse(MouseTarget(), WM_MOUSEMOVE);
    Settle();
}

void ClickAt(int x, int y, bool twice)
{
    MovePointer(x, y);
    DesktopState& d = Desk();
    // The target is looked up after the move has settled, since the programs may have moved
    // windows or taken the capture in answer to WM_MOUSEMOVE.
    const HWND target = MouseTarget();
    const WindowRecord* w = Find(target);
    if (!w || (w->style & WS_DISABLED)) {
        Settle();
        return;
    }
    // Without CS_DBLCLKS a double click arrives as two WM_LBUTTONDOWN messages.
    const bool doubleClicks = w->windowClass->style & CS_DBLCLKS;
    Activate(TopLevelOf(target), ActivationKind::Click);
    for (int click = 0; click < (twice ? 2 : 1); ++click) {
        d.keys[VK_LBUTTON] = true;
        Mouse(target, click == 1 && doubleClicks ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
        Settle();
        d.keys[VK_LBUTTON] = false;
        // The button-up follows the capture when the button-down handler took it, as a drag needs.
        Mouse(Find(d.capture) ? d.capture : target, WM_LBUTTONUP);
        Settle();
    }
}

bool ClickWindow(HWND window, bool twice)
{
    const WindowRecord* w = Find(window);
    if (!w || w->destroying || !IsVisibleOnScreen(*w))
        return false;
    const DesktopState& d = Desk();
    const RECT r = ScreenRect(*w);
    // Only the on-screen part counts: a window at (-100,0)-(200,100) on 640x480 is clicked at
    // (100,50). Whatever window lies at that point gets the click.
    const RECT seen{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, d.width),
                    std::min<LONG>(r.bottom, d.height)};
    if (seen.left >= seen.right || seen.top >= seen.bottom)
        return false;
    ClickAt((seen.left + seen.right) / 2, (seen.top + seen.bottom) / 2, twice);
    return true;
}

void HoldKey(int key, bool down)
{
    // Only the table changes: no message is sent. Keys outside 1..255 are ignored.
    if (key > 0 && key < 256)
        Desk().keys[size_t(key)] = down;
}

void PressKey(int key, unsigned modifiers)
{
    if (key <= 0 || key >= 256)
        return;
    // Modifiers go down in the order Shift, Ctrl, Alt and come up in reverse.
    const int held[] = {modifiers & kWithShift ? VK_SHIFT : 0, modifiers & kWithCtrl ? VK_CONTROL : 0,
                        modifiers & kWithAlt ? VK_MENU : 0};
    // Only Alt alone with Tab switches windows; Alt is held as state only and no key message is
    // sent. Alt+Shift+Tab takes the normal path.
    if (key == VK_TAB && modifiers == kWithAlt) {
        HoldKey(VK_MENU, true);
        SwitchWindows();
        Settle();
        HoldKey(VK_MENU, false);
        Settle();
        return;
    }
    for (int m : held)
        if (m) {
            KeyEvent(m, true);
            Settle();
        }
    KeyEvent(key, true);
    Settle();
    KeyEvent(key, false);
    for (auto it = std::rbegin(held); it != std::rend(held); ++it)
        if (*it)
            KeyEvent(*it, false);
    Settle();
}

int KeyByName(std::string_view name)
{
    if (name.size() == 1) {
        const char c = name[0];
        // Letter keys use their upper-case character code, so "a" and "A" both give 'A'.
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return c;
    }
    for (const KeyName& k : kKeyNames)
        if (AnsiEqualNoCase(k.name, name))
            return k.key;
    if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        // A non-digit sets n to 100, and later digits only make it larger: "F10" gives VK_F1+9,
        // while "Fx", "F1x" and "F13" give 0. A lone "F" was already taken as the letter above.
        for (char c : name.substr(1))
            n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : 100;
        if (n >= 1 && n <= 12)
            return VK_F1 + n - 1;
    }
    return 0;
}

bool ActivateProgram(std::string_view program)
{
    // "#123" matches process 123; any other name is compared without case to the part of the
    // program path after its last backslash.
    auto named = [&](uint32_t process) {
        if (program.starts_with("#"))
            return std::to_string(process) == program.substr(1);
        const std::string path = ProgramPathOf(process);
        const size_t slash = path.find_last_of('\\');
        return !path.empty() && AnsiEqualNoCase(path.substr(slash == std::string::npos ? 0 : slash + 1), program);
    };
    for (HWND h : Find(kDesktopHandle)->children) {
        const WindowRecord& w = *Find(h);
        // Host windows (process 0) and hidden windows never match; the first visible top-level
        // window in z-order is the one activated.
        if (!w.process || !(w.style & WS_VISIBLE) || !named(w.process))
            continue;
        Activate(h, ActivationKind::Click);
        if (IsIconic(h))
            ShowWindow(h, SW_RESTORE);
        Settle();
        return true;
    }
    return false;
}

bool WaitForWindow(const std::string& className, const std::optional<std::string>& title, uint32_t boundMs)
{
    auto found = [&] { return FindWindow(className.c_str(), title ? title->c_str() : nullptr) != 0; };
    // The first check runs no program, so a window that already exists answers true at once.
    return found() || RunUntil(found, boundMs) == RunEnd::Reached;
}

void ListWindows(std::ostream& out) { ListFrom(Find(kDesktopHandle)->children, 0, out); }

std::string CursorName(HCURSOR cursor)
{
    if (!cursor)
        return "none";
    const auto it = Desk().cursors.find(cursor);
    // A handle not in the table, such as one already destroyed, is named "unknown".
    return it == Desk().cursors.end() ? "unknown" : it->second;
}

HCURSOR CurrentCursor() { return Desk().cursor; }

std::string SystemArrowName() { return Desk().systemArrow; }

HCURSOR LoadCursor(HINSTANCE instance, const char* name)
{
    PlatformCall();
    // The name is either an integer id below 0x10000 or a pointer to a string, as with
    // MAKEINTRESOURCE.
    const auto id = reinterpret_cast<uintptr_t>(name);
    std::string description;
    if (!instance) {
        for (const SystemCursor& c : kSystemCursors)
            if (c.id == id)
                description = c.name;
    } else if (name) {
        char path[MAX_PATH] = "";
        GetModuleFileName(instance, path, sizeof path);
        // Module cursors are described by id or name plus the module path, as in "#102 of
        // C:\QL\QLPRIK.EXE".
        description = (id < 0x10000 ? "#" + std::to_string(id) : std::string(name)) + " of " + path;
    }
    // The description is empty for an unlisted system id or for a module cursor with a null name.
    if (description.empty()) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return 0;
    }
    DesktopState& d = Desk();
    // Loading the same description again returns the same handle.
    if (const auto it = d.loadedCursors.find(description); it != d.loadedCursors.end())
        return it->second;
    const HCURSOR cursor = d.loadedCursors[description] = NewCursor(description);
    if (instance)
        detail::NoteCursorImage(cursor, instance, name);
    return cursor;
}

HCURSOR CopyCursor(HCURSOR cursor)
{
    PlatformCall();
    const auto it = Desk().cursors.find(cursor);
    if (it == Desk().cursors.end()) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return 0;
    }
    // The copy gets a fresh handle that is not in loadedCursors, so DestroyCursor really removes
    // it.
    const HCURSOR copy = NewCursor(it->second);
    detail::CopyCursorImage(cursor, copy);
    return copy;
}

BOOL DestroyCursor(HCURSOR cursor)
{
    PlatformCall();
    DesktopState& d = Desk();
    if (!d.cursors.count(cursor)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return 0;
    }
    // Destroying a shared handle still succeeds but keeps it registered.
    if (!Shared(cursor))
        d.cursors.erase(cursor);
    return 1;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    PlatformCall();
    DesktopState& d = Desk();
    const HCURSOR old = d.cursor;
    // An unknown non-null handle changes nothing and still returns the current cursor; null is
    // accepted and means no cursor.
    if (cursor && !d.cursors.count(cursor))
        return old;
    d.cursor = cursor;
    // The event is recorded only when the cursor actually changes.
    if (cursor != old)
        RecordProcessEvent("cursor " + CursorName(cursor));
    return old;
}

HCURSOR GetCursor()
{
    PlatformCall();
    return Desk().cursor;
}

BOOL SetSystemCursor(HCURSOR cursor, DWORD id)
{
    PlatformCall();
    DesktopState& d = Desk();
    const auto it = d.cursors.find(cursor);
    if (it == d.cursors.end()) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return 0;
    }
    const std::string description = it->second;
    // Only OCR_NORMAL replaces the system arrow's description; other ids are only recorded.
    if (id == OCR_NORMAL) {
        d.systemArrow = description;
        detail::NoteSystemArrowImage(cursor);
        RecordProcessEvent("system arrow " + description);
    } else {
        RecordProcessEvent("system cursor " + std::to_string(id) + " " + description);
    }
    // The handle passed in is used up, as on Windows, unless LoadCursor shares it.
    if (!Shared(cursor))
        d.cursors.erase(cursor);
    return 1;
}

} // namespace win32
