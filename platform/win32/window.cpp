/*
 * Models the window manager over one shared desktop table, where each window is a record found by
 * the low 16 bits of its handle, the desktop record is created on first use and every top-level
 * window is listed as the desktop's child. Sibling lists hold the Z order, front first, and the
 * active, focus and capture handles live beside them in the same state. API calls check the handle
 * through Live, change the record, then tell window procedures through Notify, CallProc or
 * SendMessage. A procedure may destroy the window it is told about, so most steps look the record
 * up again afterwards. Destruction handles owned windows, then WM_DESTROY, then children, then
 * WM_NCDESTROY, and ends with Unlink, which drops the record.
 */
#include "platform/win32/window.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/gdi.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/window_state.h"
#include "platform/win32/winhelp.h"

namespace win32 {

namespace detail {

// The desktop record is created whenever the table is empty, so after ResetDesktop the next call
// rebuilds it. It belongs to process 0 and has no procedure, parent or owner.
DesktopState& Desk()
{
    static DesktopState state;
    if (state.windows.empty()) {
        WindowRecord& desktop = state.windows[kDesktopHandle];
        desktop.handle = kDesktopHandle;
        desktop.process = 0;
        desktop.windowClass = std::make_shared<WindowClassRecord>(
            WindowClassRecord{"#32769", 0x8001, 0, 0, 0, nullptr, 0, 0, 0, 0});
        desktop.style = WS_POPUP | WS_VISIBLE;
        desktop.exStyle = 0;
        desktop.parent = desktop.owner = 0;
        desktop.proc = nullptr;
    }
    return state;
}

WindowRecord* Find(HWND window)
{
    auto& windows = Desk().windows;
    // Only the low 16 bits select a record, so a handle with high bits set still finds its window;
    // code that compares handles masks the same way.
    const auto it = windows.find(window & 0xFFFF);
    return it == windows.end() ? nullptr : &it->second;
}

std::vector<HWND>& Siblings(const WindowRecord& w)
{
    // Top-level windows have parent 0 and so share the desktop's child list. The parent record
    // must exist.
    WindowRecord* parent = Find(w.parent ? w.parent : kDesktopHandle);
    return parent->children;
}

HWND TopLevelOf(HWND window)
{
    const WindowRecord* w = Find(window);
    // Follows parents only, not owners. An unknown handle gives 0.
    while (w && w->parent)
        w = Find(w->parent);
    return w ? w->handle : 0;
}

RECT ScreenRect(const WindowRecord& w)
{
    RECT r = w.rect;
    // Each parent's rect is in its own parent's client coordinates, so adding the left and top of
    // every ancestor gives screen coordinates. For example, a child at {10,10,50,30} inside a
    // top-level window at {100,200,...} ends at {110,210,150,230}.
    for (const WindowRecord* p = Find(w.parent); w.parent && p; p = p->parent ? Find(p->parent) : nullptr) {
        r.left += p->rect.left;
        r.right += p->rect.left;
        r.top += p->rect.top;
        r.bottom += p->rect.top;
    }
    return r;
}

bool IsVisibleOnScreen(const WindowRecord& w)
{
    // One hidden ancestor hides the whole chain, whatever the window's own style says.
    for (const WindowRecord* p = &w; p; p = p->parent ? Find(p->parent) : nullptr)
        if (!(p->style & WS_VISIBLE))
            return false;
    return true;
}

void ChangeFocus(HWND window)
{
    DesktopState& d = Desk();
    const HWND old = d.focus;
    if (old == window)
        return;
    // The new focus is stored before either message, so both handlers already see it. Each message
    // is sent only if its window still exists.
    d.focus = window;
    if (Find(old))
        Notify(old, WM_KILLFOCUS, window, 0);
    if (Find(window))
        Notify(window, WM_SETFOCUS, old, 0);
}

void Activate(HWND window, ActivationKind kind)
{
    DesktopState& d = Desk();
    WindowRecord* w = Find(window);
    // Activating the window that is already active does nothing: there is no reordering, no log
    // entry and no message.
    if (!w || w->handle == d.active)
        return;
    const HWND old = d.active;
    d.active = w->handle;
    auto& top = Siblings(*w);
    // Moves the window to the front of its sibling list, which is the top of the Z order.
    top.erase(std::find(top.begin(), top.end(), w->handle));
    top.insert(top.begin(), w->handle);
    // Every owner up the chain remembers this window, and GetLastActivePopup later returns it.
    for (WindowRecord* o = Find(w->owner); o; o = Find(o->owner))
        o->lastActivePopup = w->handle;
    // Each activation is logged with the clock time, the new and old windows and how it came
    // about.
    d.activations.push_back({TheClock().NowMillis(), w->handle, old, kind});
    // The CBT hook runs only when one is installed. It runs after the state already names the new
    // window but before any WM_ACTIVATE is sent.
    if (HooksOfKind(WH_CBT)) {
        auto record = std::make_shared<CBTACTIVATESTRUCT>(CBTACTIVATESTRUCT{kind == ActivationKind::Click, old});
        RunHooks(w->process, WH_CBT, HCBT_ACTIVATE, w->handle, 0, std::move(record), nullptr);
    }
    // The old window hears WA_INACTIVE first, with the new handle; then the new window hears
    // WA_ACTIVE or WA_CLICKACTIVE, with the old handle.
    if (Find(old))
        Notify(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(w->handle));
    Notify(w->handle, WM_ACTIVATE, kind == ActivationKind::Click ? WA_CLICKACTIVE : WA_ACTIVE, LPARAM(old));
    // Focus moves to the activated window unless it already rests on that window or on one of its
    // descendants.
    if (!(d.focus && TopLevelOf(d.focus) == w->handle))
        ChangeFocus(w->handle);
}

} // namespace detail

using namespace detail;

namespace {

// Used by the API entry points: an unknown handle yields null and also sets
// ERROR_INVALID_WINDOW_HANDLE.
WindowRecord* Live(HWND window)
{
    WindowRecord* w = Find(window);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Values below 0x10000 are class atoms passed in pointer form rather than strings.
bool IsAtom(const char* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Classes are private to the process that registered them. Names compare without regard to case,
// and atoms compare exactly.
std::shared_ptr<WindowClassRecord> FindClass(const char* name, uint32_t process)
{
    for (const auto& c : Desk().classes) {
        if (c->process != process)
            continue;
        if (IsAtom(name) ? c->atom == ATOM(reinterpret_cast<uintptr_t>(name)) : AnsiEqualNoCase(c->name, name))
            return c;
    }
    return nullptr;
}

ATOM Register(UINT style, WNDPROC proc, int windowExtra, HINSTANCE instance, HICON icon, HCURSOR cursor,
              HBRUSH background, const char* name)
{
    PlatformCall();
    // Registration needs a real, non-empty name, so a null name or an atom is refused.
    if (!name || IsAtom(name) || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uint32_t process = CurrentProcessId();
    // Registering the same name twice in one process fails, but another process may still register
    // that name.
    if (FindClass(name, process)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    DesktopState& d = Desk();
    // Atoms are handed out in rising order from nextAtom, and UnregisterClass does not give them
    // back.
    const ATOM atom = d.nextAtom++;
    d.classes.push_back(std::make_shared<WindowClassRecord>(WindowClassRecord{
        name, atom, process, instance, style, proc, std::max(windowExtra, 0), icon, cursor, background}));
    return atom;
}

HWND NewHandle()
{
    DesktopState& d = Desk();
    for (;;) {
        // Handles step by 4 from nextHandle and wrap back to kDesktopHandle + 4 once they reach
        // 0xFFFC, skipping any still in use. For example, with nextHandle at 0xFFFC, that handle
        // is returned if it is free and the next search starts at kDesktopHandle + 4.
        const HWND h = d.nextHandle;
        d.nextHandle = d.nextHandle >= 0xFFFC ? kDesktopHandle + 4 : d.nextHandle + 4;
        if (!d.windows.count(h))
            return h;
    }
}

// A dead window's text reads as empty.
void CopyText(const std::string& text, char* buffer, int size, int* copied)
{
    *copied = 0;
    // A null buffer or a size of zero or less copies nothing and reports 0.
    if (!buffer || size <= 0)
        return;
    // At most size - 1 characters fit beside the terminator: "Hello" copied into 4 bytes gives
    // "Hel" and a count of 3.
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *copied = int(n);
}

RECT ParentClient(const WindowRecord& w)
{
    // A child is measured against its parent's client area, a top-level window against the screen.
    if (const WindowRecord* p = w.parent ? Find(w.parent) : nullptr)
        return {0, 0, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top};
    return {0, 0, Desk().width, Desk().height};
}

bool Minimised(const WindowRecord& w) { return w.style & WS_MINIMIZE; }
bool Maximised(const WindowRecord& w) { return w.style & WS_MAXIMIZE; }

void Resize(HWND window, RECT rect, UINT sizeKind)
{
    WindowRecord* w = Find(window);
    if (!w)
        return;
    // Only a change of width or height counts as a resize; a move alone sends no WM_SIZE with
    // SIZE_RESTORED.
    const bool sized = rect.right - rect.left != w->rect.right - w->rect.left ||
                       rect.bottom - rect.top != w->rect.bottom - w->rect.top;
    w->rect = rect;
    // The restored rect follows every plain placement, so ShowWindow can return to it after
    // minimising or maximising.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE)))
        w->restored = rect;
    if (sized || sizeKind != SIZE_RESTORED)
        Notify(window, WM_SIZE, sizeKind, MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
}

void SetVisible(HWND window, bool visible)
{
    WindowRecord* w = Find(window);
    if (!w || bool(w->style & WS_VISIBLE) == visible)
        return;
    // WM_SHOWWINDOW goes out before the style changes. The record is then looked up again because
    // the handler may have destroyed the window.
    Notify(window, WM_SHOWWINDOW, visible, 0);
    if (!(w = Find(window)))
        return;
    if (visible) {
        w->style |= WS_VISIBLE;
        // A newly shown window is marked for paint and erase, which UpdateWindow and BeginPaint
        // then act on.
        w->needsPaint = true;
        w->needsErase = true;
        return;
    }
    w->style &= ~WS_VISIBLE;
    DesktopState& d = Desk();
    // Hiding drops activation, and drops focus from the window and its descendants, without
    // choosing another window for either.
    if (d.active == window)
        d.active = 0;
    if (d.focus && (d.focus == window || IsChild(window, d.focus)))
        d.focus = 0;
}

// The part of destroying that runs once the procedures have been told: the record goes.
void Unlink(HWND window)
{
    DesktopState& d = Desk();
    WindowRecord* w = Find(window);
    if (!w)
        return;
    // Removes every trace of the handle: the sibling list, active, focus, capture and timers all
    // forget it before the record is erased.
    auto& list = Siblings(*w);
    list.erase(std::remove(list.begin(), list.end(), window), list.end());
    for (HWND* h : {&d.active, &d.focus, &d.capture})
        if (*h == window)
            *h = 0;
    ForgetWindowTimers(window);
    d.windows.erase(window);
}

void Destroy(HWND window, bool tellProcedures)
{
    DesktopState& d = Desk();
    WindowRecord* w = Find(window);
    // The destroying mark stops re-entry when an owned window or a procedure calls back into
    // destroying this same window.
    if (!w || w->destroying)
        return;
    w->destroying = true;
    std::vector<HWND> owned;
    // Owned windows are collected first, because destroying them edits the table being walked, and
    // they go before this window's WM_DESTROY.
    for (const auto& [h, other] : d.windows)
        if (other.owner == window && !other.destroying)
            owned.push_back(h);
    for (HWND h : owned)
        Destroy(h, tellProcedures);
    // Procedures run as the current process. Each call may destroy the window, so the record is
    // found again before going on.
    if (tellProcedures && Find(window))
        CallProc(window, WM_DESTROY, 0, 0, CurrentProcessId());
    if (!(w = Find(window)))
        return;
    // The child list is copied because each child's Unlink removes that child from this very list.
    const std::vector<HWND> children = w->children;
    for (HWND h : children)
        Destroy(h, tellProcedures);
    // WM_NCDESTROY comes last, after every child has gone, and only then is the record unlinked.
    if (tellProcedures && Find(window))
        CallProc(window, WM_NCDESTROY, 0, 0, CurrentProcessId());
    Unlink(window);
}

} // namespace

namespace detail {

// Ends a program: its windows are destroyed without calling their procedures, then its classes,
// message queue and hooks are dropped. The desktop is skipped.
void EndProgramWindows(uint32_t process)
{
    DesktopState& d = Desk();
    std::vector<HWND> left;
    // Handles are gathered first because Destroy erases records from the table.
    for (const auto& [h, w] : d.windows)
        if (w.process == process && h != kDesktopHandle)
            left.push_back(h);
    for (HWND h : left)
        Destroy(h, false);
    std::erase_if(d.classes, [&](const auto& c) { return c->process == process; });
    ForgetQueue(process);
    ForgetProcessHooks(process);
}

// The fresh state has no windows, so the next Desk call rebuilds the desktop record.
void ResetDesktop() { Desk() = DesktopState{}; }

} // namespace detail

ATOM RegisterClass(const WNDCLASS* wc)
{
    if (!wc)
        return 0;
    return Register(wc->style, wc->lpfnWndProc, wc->cbWndExtra, wc->hInstance, wc->hIcon, wc->hCursor,
                    wc->hbrBackground, wc->lpszClassName);
}

ATOM RegisterClassEx(const WNDCLASSEX* wc)
{
    // RegisterClassEx also demands that cbSize equal the size of its own structure.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(wc->style, wc->lpfnWndProc, wc->cbWndExtra, wc->hInstance, wc->hIcon, wc->hCursor,
                    wc->hbrBackground, wc->lpszClassName);
}

BOOL UnregisterClass(const char* className, HINSTANCE)
{
    PlatformCall();
    DesktopState& d = Desk();
    const auto c = className ? FindClass(className, CurrentProcessId()) : nullptr;
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return 0;
    }
    // Removal is blocked while any window of any process still uses this class record.
    for (const auto& [h, w] : d.windows)
        if (w.windowClass == c) {
            SetLastError(1412); // ERROR_CLASS_HAS_WINDOWS
            return 0;
        }
    std::erase(d.classes, c);
    return 1;
}

DWORD GetClassLong(HWND window, int index)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w)
        return 0;
    // One class record is shared by every window of the class, so SetClassLong changes it for all
    // of them.
    const WindowClassRecord& c = *w->windowClass;
    switch (index) {
    case GCL_HBRBACKGROUND: return c.background;
    case GCL_HCURSOR: return c.cursor;
    case GCL_HICON: return c.icon;
    case GCL_STYLE: return c.style;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

DWORD SetClassLong(HWND window, int index, LONG value)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w)
        return 0;
    WindowClassRecord& c = *w->windowClass;
    // Only the four GCL indexes map to a field. Any other index fails with ERROR_INVALID_PARAMETER
    // and returns 0.
    uint32_t* field = index == GCL_HBRBACKGROUND ? &c.background
                      : index == GCL_HCURSOR     ? &c.cursor
                      : index == GCL_HICON       ? &c.icon
                      : index == GCL_STYLE       ? &c.style
                                                 : nullptr;
    if (!field) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const DWORD old = *field;
    *field = DWORD(value);
    return old;
}

int GetClassName(HWND window, char* buffer, int size)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    int copied = 0;
    // An unknown handle copies an empty name, so the buffer still ends up terminated.
    CopyText(w ? w->windowClass->name : std::string(), buffer, size, &copied);
    return copied;
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    PlatformCall();
    DesktopState& d = Desk();
    // The class must belong to the calling process.
    const auto c = className ? FindClass(className, CurrentProcessId()) : nullptr;
    if (!c) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return 0;
    }
    const bool child = style & WS_CHILD;
    WindowRecord* parentRecord = parent ? Live(parent) : nullptr;
    // A parent that is named must exist, and a child window needs a real parent other than the
    // desktop.
    if ((parent && !parentRecord) || (child && (!parentRecord || parentRecord->handle == kDesktopHandle))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const HWND handle = NewHandle();
    WindowRecord w{};
    w.handle = handle;
    w.process = CurrentProcessId();
    w.windowClass = c;
    w.title = title ? title : "";
    // The visible, minimised and maximised bits are stripped here and applied through ShowWindow
    // only after creation succeeds.
    w.style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    w.exStyle = exStyle;
    w.parent = child ? parentRecord->handle : 0;
    // A top-level window created with a non-desktop parent gets no parent; instead, its owner is
    // the top-level ancestor of that parent.
    w.owner = child || !parentRecord || parentRecord->handle == kDesktopHandle ? 0 : TopLevelOf(parentRecord->handle);
    w.proc = c->proc;
    // For a child window, the menu argument is its control id.
    w.id = child ? LONG(menu) : 0;
    w.extra.assign(size_t(c->windowExtra), 0);
    const RECT area = child ? RECT{0, 0, parentRecord->rect.right - parentRecord->rect.left,
                                   parentRecord->rect.bottom - parentRecord->rect.top}
                            : RECT{0, 0, d.width, d.height};
    // A default x places top-level windows in a cascade of 16-pixel steps over eight slots,
    // counting every record including the desktop, and y copies x whatever was passed. For
    // example, with three records present the new window lands at (48,48).
    if (x == CW_USEDEFAULT) {
        x = child ? 0 : 16 * int(d.windows.size() % 8);
        y = x;
    }
    // A default width takes three quarters of the parent or screen and replaces the height too: on
    // a 640x480 screen that gives 480x360.
    if (width == CW_USEDEFAULT) {
        width = (area.right - area.left) * 3 / 4;
        height = (area.bottom - area.top) * 3 / 4;
    }
    // Negative sizes collapse to empty rectangles.
    w.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
    w.restored = w.rect;
    d.windows[handle] = std::move(w);
    auto& list = Siblings(d.windows[handle]);
    // A new window enters its sibling list at the front, which is the top of the Z order.
    list.insert(list.begin(), handle);

    // CREATESTRUCT lists its members in the reverse order of the arguments, so height comes before
    // width and y before x.
    CREATESTRUCT create{param, instance, menu, parent, height, width, y, x, LONG(style), title, className, exStyle};
    // If WM_NCCREATE returns 0 or WM_CREATE returns -1, creation is undone with WM_DESTROY and
    // WM_NCDESTROY sent, and the call fails with ERROR_INVALID_PARAMETER.
    if (!CallProc(handle, WM_NCCREATE, 0, LPARAM(&create), CurrentProcessId()) ||
        CallProc(handle, WM_CREATE, 0, LPARAM(&create), CurrentProcessId()) == -1) {
        Destroy(handle, true);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A procedure may destroy the window during creation; the result is then 0.
    if (!Find(handle))
        return 0;
    // Maximised wins over minimised when both bits were requested.
    if (style & WS_MAXIMIZE)
        ShowWindow(handle, SW_SHOWMAXIMIZED);
    else if (style & WS_MINIMIZE)
        ShowWindow(handle, SW_SHOWMINNOACTIVE);
    if ((style & WS_VISIBLE) && Find(handle))
        ShowWindow(handle, child ? SW_SHOWNA : SW_SHOW);
    return Find(handle) ? handle : 0;
}

HWND CreateWindow(const char* className, const char* title, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND window)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    // A program may destroy only its own windows and never the desktop. Another process's window
    // gives ERROR_ACCESS_DENIED.
    if (!w || w->handle == kDesktopHandle || w->process != CurrentProcessId()) {
        SetLastError(w ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    window = w->handle;
    // Hiding first sends WM_SHOWWINDOW and clears activation and focus before the destroy messages
    // go out.
    if (w->style & WS_VISIBLE)
        SetVisible(window, false);
    Destroy(window, true);
    return 1;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PlatformCall();
    WindowRecord* w = Find(window);
    // Help handling gets the first chance at every message and ends the message when it claims it.
    if (detail::DefaultHelp(window, message, wParam, lParam))
        return 0;
    switch (message) {
    // Returning 1 lets creation proceed, so a procedure that passes WM_NCCREATE here never blocks
    // it.
    case WM_NCCREATE: return 1;
    case WM_QUERYENDSESSION: return 1;
    // Closing destroys the window, subject to the process check in DestroyWindow.
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT:
        if (w)
            w->needsPaint = false;
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETTEXT:
        if (w)
            w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return 1;
    // The answer is the count of characters copied, not counting the terminator; wParam is the
    // buffer size.
    case WM_GETTEXT: {
        int copied = 0;
        if (w)
            CopyText(w->title, reinterpret_cast<char*>(lParam), int(wParam), &copied);
        return copied;
    }
    case WM_GETTEXTLENGTH: return w ? LRESULT(w->title.size()) : 0;
    default: return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null procedure falls back to the default handling.
    return proc ? proc(window, message, wParam, lParam) : DefWindowProc(window, message, wParam, lParam);
}

HWND FindWindow(const char* className, const char* title)
{
    PlatformCall();
    // Only top-level windows are searched, front to back in Z order, so the topmost match wins. A
    // null class or null title matches anything.
    for (HWND h : Find(kDesktopHandle)->children) {
        const WindowRecord& w = *Find(h);
        if (w.destroying)
            continue;
        const bool classMatch = !className ||
                                (IsAtom(className) ? w.windowClass->atom == ATOM(reinterpret_cast<uintptr_t>(className))
                                                   : AnsiEqualNoCase(w.windowClass->name, className));
        if (classMatch && (!title || AnsiEqualNoCase(w.title, title)))
            return h;
    }
    return 0;
}

HWND GetDesktopWindow()
{
    PlatformCall();
    return kDesktopHandle;
}

HWND GetWindow(HWND window, UINT relation)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w)
        return 0;
    // GW_CHILD gives the topmost child and GW_OWNER the owner. Both are checked before the desktop
    // test, so the desktop can answer them.
    if (relation == GW_CHILD)
        return w->children.empty() ? 0 : w->children.front();
    if (relation == GW_OWNER)
        return w->owner;
    // The desktop has no siblings, so every other relation gives 0 for it.
    if (w->handle == kDesktopHandle)
        return 0;
    const auto& list = Siblings(*w);
    const auto at = std::find(list.begin(), list.end(), w->handle);
    switch (relation) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    // Next and previous move down and up the Z order and return 0 past either end.
    case GW_HWNDNEXT: return at + 1 == list.end() ? 0 : *(at + 1);
    case GW_HWNDPREV: return at == list.begin() ? 0 : *(at - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

HWND GetParent(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    // A child reports its parent, a top-level window its owner, and an unowned top-level window 0.
    return !w ? 0 : w->parent ? w->parent : w->owner;
}

HWND GetLastActivePopup(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w)
        return 0;
    const WindowRecord* popup = Find(w->lastActivePopup);
    // Falls back to the window itself when the remembered popup is gone, being destroyed or
    // hidden.
    return popup && !popup->destroying && (popup->style & WS_VISIBLE) ? popup->handle : w->handle;
}

BOOL IsWindow(HWND window)
{
    PlatformCall();
    return Find(window) ? 1 : 0;
}

BOOL IsWindowVisible(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    // A window counts as visible only if it and every ancestor carry WS_VISIBLE.
    return w && IsVisibleOnScreen(*w);
}

BOOL IsWindowEnabled(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    return w && Minimised(*w);
}

BOOL IsZoomed(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    return w && Maximised(*w);
}

BOOL IsChild(HWND parent, HWND window)
{
    // Walks the parent chain only, so owned windows and the window itself are not children. The
    // parent handle is masked the same way Find masks it.
    for (const WindowRecord* w = Find(window); w && w->parent; w = Find(w->parent))
        if (w->parent == (parent & 0xFFFF))
            return 1;
    return 0;
}

int GetWindowText(HWND window, char* buffer, int size)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    int copied = 0;
    CopyText(w ? w->title : std::string(), buffer, size, &copied);
    return copied;
}

int GetWindowTextLength(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    return w ? int(w->title.size()) : 0;
}

BOOL SetWindowText(HWND window, const char* text)
{
    // The text goes through WM_SETTEXT so the window's procedure sees it; an unknown handle fails
    // before any message is sent.
    return Live(window) ? BOOL(SendMessage(window, WM_SETTEXT, 0, LPARAM(text))) : 0;
}

LONG GetWindowLong(HWND window, int index)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w)
        return 0;
    switch (index) {
    case GWL_STYLE: return LONG(w->style);
    case GWL_EXSTYLE: return LONG(w->exStyle);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    default:
        // Other indexes are byte offsets into the extra bytes and need four bytes in range. With 8
        // extra bytes, offsets 0 to 4 work and offset 5 fails.
        if (index >= 0 && size_t(index) + 4 <= w->extra.size()) {
            LONG value;
            std::memcpy(&value, w->extra.data() + index, 4);
            return value;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

LONG SetWindowLong(HWND window, int index, LONG value)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    if (!w)
        return 0;
    LONG old = 0;
    switch (index) {
    // Styles change in the record only: no message is sent and nothing is repainted, shown or
    // hidden.
    case GWL_STYLE: old = LONG(w->style); w->style = DWORD(value); return old;
    case GWL_EXSTYLE: old = LONG(w->exStyle); w->exStyle = DWORD(value); return old;
    case GWL_USERDATA: old = w->userData; w->userData = value; return old;
    case GWL_ID: old = w->id; w->id = value; return old;
    default:
        if (index >= 0 && size_t(index) + 4 <= w->extra.size()) {
            std::memcpy(&old, w->extra.data() + index, 4);
            std::memcpy(w->extra.data() + index, &value, 4);
            return old;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* process)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (process)
        *process = w ? w->process : 0;
    // The process id is returned as the thread id as well.
    return w ? w->process : 0;
}

BOOL ShowWindow(HWND window, int command)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    // The desktop cannot be shown or hidden.
    if (!w || w->handle == kDesktopHandle)
        return 0;
    window = w->handle;
    // The answer is the visibility before the call, even for a refused command. The exceptions are
    // an unknown handle or the desktop, which give 0.
    const BOOL wasVisible = (w->style & WS_VISIBLE) ? 1 : 0;
    bool activate = false;
    switch (command) {
    // SW_HIDE only hides; it neither restores nor activates anything.
    case SW_HIDE: SetVisible(window, false); return wasVisible;
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
    case SW_RESTORE:
        activate = true;
        // Restoring clears both state bits and returns to the last plain rect with SIZE_RESTORED.
        if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
            w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
            Resize(window, w->restored, SIZE_RESTORED);
        }
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        // Of the three minimise commands, only SW_SHOWMINIMIZED activates.
        activate = command == SW_SHOWMINIMIZED;
        if (!Minimised(*w)) {
            w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
            const RECT area = ParentClient(*w);
            // A minimised child takes a 160x24 rectangle at the bottom left of its parent, while a
            // top-level window moves to (-32000,-32000).
            const RECT icon = w->parent ? RECT{0, area.bottom - 24, 160, area.bottom}
                                        : RECT{-32000, -32000, -32000 + 160, -32000 + 24};
            Resize(window, icon, SIZE_MINIMIZED);
        }
        break;
    case SW_SHOWMAXIMIZED:
        activate = true;
        if (!Maximised(*w)) {
            w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
            // Maximising fills the parent's client area, or the whole screen for a top-level
            // window.
            Resize(window, ParentClient(*w), SIZE_MAXIMIZED);
        }
        break;
    case SW_SHOW: activate = true; break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: break;
    // An unknown command changes nothing and sets ERROR_INVALID_PARAMETER.
    default: SetLastError(ERROR_INVALID_PARAMETER); return wasVisible;
    }
    SetVisible(window, true);
    // Only top-level windows become active. The record is found again because showing may have
    // destroyed the window.
    if (activate && Find(window) && !Find(window)->parent)
        Activate(window, ActivationKind::Program);
    return wasVisible;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    // The repaint flag is ignored, the Z order stays as it is, and nothing is activated.
    return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SetWindowPos(HWND window, HWND after, int x, int y, int width, int height, UINT flags)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    if (!w || w->handle == kDesktopHandle)
        return 0;
    window = w->handle;
    RECT r = w->rect;
    // Moving keeps the old size, and sizing keeps the new left and top. With both flags set, the
    // rect stays as it was.
    if (!(flags & SWP_NOMOVE))
        r = {x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
    if (!(flags & SWP_NOSIZE))
        r.right = r.left + std::max(width, 0), r.bottom = r.top + std::max(height, 0);
    if (!(flags & SWP_NOZORDER)) {
        auto& list = Siblings(*w);
        list.erase(std::find(list.begin(), list.end(), window));
        // HWND_TOP puts the window first and HWND_BOTTOM last. A sibling handle places it just
        // after that sibling, and a handle not found in the list sends it to the end.
        const auto at = after == HWND_BOTTOM ? list.end()
                        : after == HWND_TOP  ? list.begin()
                                             : std::find(list.begin(), list.end(), after & 0xFFFF);
        list.insert(at == list.end() || after == HWND_TOP ? at : at + 1, window);
    }
    // Because SIZE_RESTORED is passed, WM_SIZE goes out only if the size actually changed.
    Resize(window, r, SIZE_RESTORED);
    if (flags & SWP_SHOWWINDOW)
        SetVisible(window, true);
    if (flags & SWP_HIDEWINDOW)
        SetVisible(window, false);
    // Activation applies only to visible top-level windows, and only when SWP_NOACTIVATE is
    // absent.
    if (!(flags & SWP_NOACTIVATE) && Find(window) && !Find(window)->parent && (Find(window)->style & WS_VISIBLE))
        Activate(window, ActivationKind::Program);
    return 1;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w || !rect)
        return 0;
    *rect = ScreenRect(*w);
    return 1;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w || !rect)
        return 0;
    *rect = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return 1;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w || !point)
        return 0;
    // The offsets come from ScreenRect, which sums the window's own position and its ancestors';
    // ScreenToClient subtracts the same offsets.
    const RECT r = ScreenRect(*w);
    point->x += r.left;
    point->y += r.top;
    return 1;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w || !point)
        return 0;
    const RECT r = ScreenRect(*w);
    point->x -= r.left;
    point->y -= r.top;
    return 1;
}

// Group boxes and static texts let the pointer through to what lies under them, as their
// procedures answer HTTRANSPARENT in Windows.
static bool TransparentToPointer(const WindowRecord& w)
{
    if (!w.parent || !w.windowClass)
        return false;
    const std::string& name = w.windowClass->name;
    return AnsiEqualNoCase(name, "STATIC") || (AnsiEqualNoCase(name, "BUTTON") && (w.style & 0xF) == 0x7);
}

HWND WindowFromPoint(POINT point)
{
    PlatformCall();
    auto inside = [&](const WindowRecord& w) {
        const RECT r = ScreenRect(w);
        return (w.style & WS_VISIBLE) && !TransparentToPointer(w) && point.x >= r.left && point.x < r.right && point.y >= r.top &&
               point.y < r.bottom;
    };
    const WindowRecord* found = nullptr;
    // Descends one level at a time: at each level the first sibling in Z order that is visible,
    // not transparent and holds the point wins, and its children are searched next. The deepest
    // hit is returned, and disabled windows can still be hit.
    for (const std::vector<HWND>* list = &Find(kDesktopHandle)->children; list;) {
        const std::vector<HWND>* next = nullptr;
        for (HWND h : *list)
            if (const WindowRecord& w = *Find(h); !w.destroying && inside(w)) {
                found = &w;
                next = &w.children;
                break;
            }
        list = next;
    }
    return found ? found->handle : 0;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w || !placement)
        return 0;
    placement->flags = 0;
    // showCmd comes from the state bits, checking minimised before maximised and then visibility.
    placement->showCmd = Minimised(*w)             ? UINT(SW_SHOWMINIMIZED)
                         : Maximised(*w)           ? UINT(SW_SHOWMAXIMIZED)
                         : (w->style & WS_VISIBLE) ? UINT(SW_SHOWNORMAL)
                                                   : UINT(SW_HIDE);
    // Minimised and maximised positions are not kept and read as (-1,-1).
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    // While the window is minimised or maximised, the normal position is the saved restored rect.
    placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->restored : w->rect;
    return 1;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    if (!w)
        return 0;
    // Returns whether the window was disabled before the call; a call that changes nothing sends
    // no WM_ENABLE.
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? 1 : 0;
    if (bool(enable) == !wasDisabled)
        return wasDisabled;
    window = w->handle;
    if (enable) {
        w->style &= ~WS_DISABLED;
    } else {
        w->style |= WS_DISABLED;
        // Disabling takes focus away from the window and its descendants, so the holder gets
        // WM_KILLFOCUS.
        if (Desk().focus == window || IsChild(window, Desk().focus))
            ChangeFocus(0);
    }
    Notify(window, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL erase)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    if (!w)
        return 0;
    // The rectangle is ignored and the whole window becomes invalid. An erase request stays set
    // until BeginPaint consumes it.
    w->needsPaint = true;
    w->needsErase = w->needsErase || erase;
    return 1;
}

BOOL ValidateRect(HWND window, const RECT*)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    if (!w)
        return 0;
    w->needsPaint = false;
    return 1;
}

BOOL UpdateWindow(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w)
        return 0;
    // WM_PAINT is sent only when paint is pending and the window and all its ancestors are
    // visible.
    if (w->needsPaint && IsVisibleOnScreen(*w))
        SendMessage(w->handle, WM_PAINT, 0, 0);
    return 1;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    PlatformCall();
    WindowRecord* w = Live(window);
    if (!w || !paint)
        return 0;
    // Clears both pending flags and hands the erase request to the paint structure; the paint rect
    // is always the whole client area.
    w->needsPaint = false;
    *paint = {};
    paint->fErase = w->needsErase;
    w->needsErase = false;
    paint->hdc = detail::PaintContext(w->handle, paint->fErase);
    paint->rcPaint = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    PlatformCall();
    // The context is released even if the window has since gone, and the answer tells whether the
    // window still exists.
    if (paint)
        ReleaseDC(window, paint->hdc);
    return Live(window) ? 1 : 0;
}

BOOL SetForegroundWindow(HWND window)
{
    PlatformCall();
    const WindowRecord* w = Live(window);
    if (!w || w->handle == kDesktopHandle)
        return 0;
    // Activates the top-level ancestor, so passing a child handle brings its top-level window
    // forward.
    Activate(TopLevelOf(w->handle), ActivationKind::Program);
    return 1;
}

HWND GetForegroundWindow()
{
    PlatformCall();
    return Desk().active;
}

HWND SetActiveWindow(HWND window)
{
    PlatformCall();
    const HWND old = Desk().active;
    const WindowRecord* w = Live(window);
    // Only top-level windows can be made active; a child yields 0 with no error set.
    if (!w || w->parent)
        return 0;
    Activate(w->handle, ActivationKind::Program);
    return old;
}

// Per program in Windows; the host sees the desktop's.
HWND GetActiveWindow()
{
    PlatformCall();
    const WindowRecord* w = Find(Desk().active);
    // A process id of 0 sees any active window, while any other process sees only its own.
    return w && (CurrentProcessId() == 0 || w->process == CurrentProcessId()) ? w->handle : 0;
}

HWND SetFocus(HWND window)
{
    PlatformCall();
    DesktopState& d = Desk();
    const HWND old = d.focus;
    // A null window clears focus and returns the previous holder.
    if (!window) {
        ChangeFocus(0);
        return old;
    }
    const WindowRecord* w = Live(window);
    // A disabled window cannot take focus.
    if (!w || (w->style & WS_DISABLED))
        return 0;
    window = w->handle;
    // Focusing a window that lies under another top-level window first activates that top-level
    // window.
    if (const HWND top = TopLevelOf(window); top != d.active)
        Activate(top, ActivationKind::Program);
    ChangeFocus(window);
    return old;
}

HWND GetFocus()
{
    PlatformCall();
    const WindowRecord* w = Find(Desk().focus);
    // The same visibility rule applies as in GetActiveWindow.
    return w && (CurrentProcessId() == 0 || w->process == CurrentProcessId()) ? w->handle : 0;
}

HWND SetCapture(HWND window)
{
    PlatformCall();
    DesktopState& d = Desk();
    const HWND old = d.capture;
    const WindowRecord* w = Live(window);
    if (!w)
        return 0;
    d.capture = w->handle;
    // The previous holder hears WM_CAPTURECHANGED with the new handle; capturing again with the
    // same window sends nothing.
    if (old && old != d.capture && Find(old))
        Notify(old, WM_CAPTURECHANGED, 0, LPARAM(d.capture));
    return old;
}

BOOL ReleaseCapture()
{
    PlatformCall();
    DesktopState& d = Desk();
    const HWND old = d.capture;
    d.capture = 0;
    // Always succeeds, and the old holder, if it still exists, is told with 0.
    if (Find(old))
        Notify(old, WM_CAPTURECHANGED, 0, 0);
    return 1;
}

HWND GetCapture()
{
    PlatformCall();
    return Desk().capture;
}

BOOL GetCursorPos(POINT* point)
{
    PlatformCall();
    if (!point)
        return 0;
    *point = Desk().pointer;
    return 1;
}

BOOL SetCursorPos(int x, int y)
{
    PlatformCall();
    DesktopState& d = Desk();
    // The pointer is clamped to the screen: on 640x480, (700,-5) becomes (639,0). Only an actual
    // move is recorded as an event.
    const POINT to{std::clamp(x, 0, d.width - 1), std::clamp(y, 0, d.height - 1)};
    if (to != d.pointer)
        RecordProcessEvent("pointer " + std::to_string(to.x) + "," + std::to_string(to.y));
    d.pointer = to;
    return 1;
}

SHORT GetAsyncKeyState(int key)
{
    PlatformCall();
    // Only the down bit is ever reported, and key codes outside 0 to 255 read as up.
    return key >= 0 && key < 256 && Desk().keys[size_t(key)] ? SHORT(0x8000) : SHORT(0);
}

SHORT GetKeyState(int key) { return GetAsyncKeyState(key); }

int GetSystemMetrics(int index)
{
    PlatformCall();
    switch (index) {
    case SM_CXSCREEN: return Desk().width;
    case SM_CYSCREEN: return Desk().height;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    // The double-byte flag depends only on the low byte of the system language id.
    case SM_DBCSENABLED: return (GetSystemDefaultLangID() & 0xFF) == 0x11 ? 1 : 0;
    default: return 0;
    }
}

} // namespace win32
