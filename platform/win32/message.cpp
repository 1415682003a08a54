// Message queues, sent and posted messages, and timers.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/win32/clock.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window.h"
#include "platform/win32/menu.h"
#include "platform/win32/window_state.h"
#include "platform/win32/winhelp.h"

namespace win32 {

using namespace detail;

namespace {

// Delivers messages among the programs' windows. A sent message to another process waits on that
// process's sent list, and ProcessSent runs it before anything else; posted, input, quit, paint
// and timer messages are picked by Take in a fixed order. Every call into a window procedure goes
// through CallProc, which appends a line to the desktop trace. GetMessage, PeekMessage and
// WaitMessage each run pending sent messages first, then take a message or wait. Timers share one
// desktop list keyed by window, id and process, and are rescheduled each time one is taken.
struct MessageInfo {
    UINT number;
    const char* name;
    bool lParamIsAddress;
};

// Found by a linear scan. When lParamIsAddress is set and lParam is nonzero, the trace prints
// "ptr" rather than the number, so no pointer value ever appears in a trace line; WM_TIMER is
// marked because Take puts the TIMERPROC in lParam.
constexpr MessageInfo kMessages[] = {
    {WM_NULL, "WM_NULL", false},
    {WM_CREATE, "WM_CREATE", true},
    {WM_DESTROY, "WM_DESTROY", false},
    {WM_MOVE, "WM_MOVE", false},
    {WM_SIZE, "WM_SIZE", false},
    {WM_ACTIVATE, "WM_ACTIVATE", false},
    {WM_SETFOCUS, "WM_SETFOCUS", false},
    {WM_KILLFOCUS, "WM_KILLFOCUS", false},
    {WM_ENABLE, "WM_ENABLE", false},
    {WM_SETTEXT, "WM_SETTEXT", true},
    {WM_GETTEXT, "WM_GETTEXT", true},
    {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH", false},
    {WM_PAINT, "WM_PAINT", false},
    {WM_CLOSE, "WM_CLOSE", false},
    {WM_QUERYENDSESSION, "WM_QUERYENDSESSION", false},
    {WM_QUIT, "WM_QUIT", false},
    {WM_ENDSESSION, "WM_ENDSESSION", false},
    {WM_ERASEBKGND, "WM_ERASEBKGND", false},
    {WM_SHOWWINDOW, "WM_SHOWWINDOW", false},
    {WM_ACTIVATEAPP, "WM_ACTIVATEAPP", false},
    {WM_CANCELMODE, "WM_CANCELMODE", false},
    {WM_SETCURSOR, "WM_SETCURSOR", false},
    {WM_DISPLAYCHANGE, "WM_DISPLAYCHANGE", false},
    {WM_NOTIFY, "WM_NOTIFY", true},
    {WM_NCCREATE, "WM_NCCREATE", true},
    {WM_NCDESTROY, "WM_NCDESTROY", false},
    {WM_KEYDOWN, "WM_KEYDOWN", false},
    {WM_KEYUP, "WM_KEYUP", false},
    {WM_CHAR, "WM_CHAR", false},
    {WM_SYSKEYDOWN, "WM_SYSKEYDOWN", false},
    {WM_SYSKEYUP, "WM_SYSKEYUP", false},
    {WM_SYSCHAR, "WM_SYSCHAR", false},
    {WM_COMMAND, "WM_COMMAND", false},
    {WM_TIMER, "WM_TIMER", true},
    {WM_MOUSEMOVE, "WM_MOUSEMOVE", false},
    {WM_LBUTTONDOWN, "WM_LBUTTONDOWN", false},
    {WM_LBUTTONUP, "WM_LBUTTONUP", false},
    {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK", false},
    {WM_RBUTTONDOWN, "WM_RBUTTONDOWN", false},
    {WM_RBUTTONUP, "WM_RBUTTONUP", false},
    {WM_CAPTURECHANGED, "WM_CAPTURECHANGED", false},
    {WM_PALETTECHANGED, "WM_PALETTECHANGED", false},
    {WM_KEYF1, "WM_KEYF1", false},
    {WM_HELP, "WM_HELP", true},
    {WM_CONTEXTMENU, "WM_CONTEXTMENU", false},
    {WM_INITMENUPOPUP, "WM_INITMENUPOPUP", false},
    {WM_ENTERMENULOOP, "WM_ENTERMENULOOP", false},
    {WM_EXITMENULOOP, "WM_EXITMENULOOP", false},
};

const MessageInfo* InfoOf(UINT message)
{
    for (const MessageInfo& m : kMessages)
        if (m.number == message)
            return &m;
    return nullptr;
}

// operator[] creates an empty queue the first time a process is asked for, including after
// ForgetQueue has erased it.
MessageQueue& QueueOf(uint32_t process) { return Desk().queues[process]; }

uint64_t NowMs() { return TheClock().NowMillis(); }

// Stamps each message with the clock's current time and the pointer's current position.
MSG Make(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return {window, message, wParam, lParam, TheClock().NowMillis(), Desk().pointer};
}

// A range of 0..0 matches every message. A null window matches any target; otherwise it matches
// that window or any of its descendants.
struct Filter {
    HWND window;
    UINT first, last;
    bool Matches(HWND target, UINT message) const
    {
        const bool inRange = (first == 0 && last == 0) || (message >= first && message <= last);
        return inRange && (!window || target == window || IsChild(window, target));
    }
};

// Runs every message sent to the process, oldest first; each is answered even when its
// procedure ends the program.
void ProcessSent(uint32_t process)
{
    MessageQueue& q = QueueOf(process);
    while (!q.sent.empty()) {
        const std::shared_ptr<SentMessage> s = q.sent.front();
        q.sent.pop_front();
        // The message is popped before it runs, so a nested ProcessSent inside the procedure
        // cannot run it twice. The destructor sets done whether the call returns or unwinds, so a
        // waiting sender always wakes.
        struct Answer {
            SentMessage& s;
            ~Answer() { s.done = true; }
        } answer{*s};
        // Work items from QueueWork run in place of a procedure. A window destroyed while its
        // message waited answers 0.
        if (s->work)
            s->work();
        else
            s->result = Find(s->window) ? CallProc(s->window, s->message, s->wParam, s->lParam, s->from) : 0;
    }
}

// The next message for the filter, in Windows' order after sent ones: posted, input, WM_QUIT,
// WM_PAINT, WM_TIMER.
bool Take(uint32_t process, const Filter& filter, MSG* msg, bool remove)
{
    MessageQueue& q = QueueOf(process);
    // Posted messages come before input. Within each list the oldest matching message is taken,
    // not just the front one, so messages the filter rejects stay queued in order.
    for (std::deque<MSG>* list : {&q.posted, &q.input}) {
        const auto it = std::find_if(list->begin(), list->end(),
                                     [&](const MSG& m) { return filter.Matches(m.hwnd, m.message); });
        if (it != list->end()) {
            *msg = *it;
            if (remove)
                list->erase(it);
            return true;
        }
    }
    // WM_QUIT is a flag, not a queued message. It is reported only when the filter names no window
    // and its range includes WM_QUIT; a peek that does not remove it leaves the flag set.
    if (q.quit && !filter.window && filter.Matches(0, WM_QUIT)) {
        *msg = Make(0, WM_QUIT, WPARAM(q.quitCode), 0);
        if (remove)
            q.quit = false;
        return true;
    }
    // WM_PAINT is made up from needsPaint and is never removed here. It comes back on every call
    // for as long as the window's needsPaint stays set.
    for (const auto& [handle, w] : Desk().windows)
        if (w.process == process && w.needsPaint && !w.destroying && IsVisibleOnScreen(w) &&
            filter.Matches(handle, WM_PAINT)) {
            *msg = Make(handle, WM_PAINT, 0, 0);
            return true;
        }
    // Picks the timer due earliest, breaking ties by creation order. For example, two timers both
    // due at 100 ms with orders 3 and 5 give order 3.
    Timer* due = nullptr;
    for (Timer& t : Desk().timers)
        if (t.process == process && t.dueMs <= NowMs() && filter.Matches(t.window, WM_TIMER) &&
            (!due || t.dueMs < due->dueMs || (t.dueMs == due->dueMs && t.order < due->order)))
            due = &t;
    if (!due)
        return false;
    *msg = Make(due->window, WM_TIMER, due->id, LPARAM(due->proc));
    if (remove)
        due->dueMs = NowMs() + due->interval;
    return true;
}

// Sent messages count as ready whatever the filter is, because every taker runs them first.
bool Ready(uint32_t process, const Filter& filter)
{
    MSG ignored;
    return !QueueOf(process).sent.empty() || Take(process, filter, &ignored, false);
}

// The earliest time a timer the filter takes falls due.
std::optional<uint64_t> NextTimerDue(uint32_t process, const Filter& filter)
{
    std::optional<uint64_t> due;
    for (const Timer& t : Desk().timers)
        if (t.process == process && filter.Matches(t.window, WM_TIMER) && (!due || t.dueMs < *due))
            due = t.dueMs;
    return due;
}

// Waits until something for the filter is there (or a timer it takes falls due).
void WaitForMessage(uint32_t process, const Filter& filter)
{
    WaitUntil([process, filter] { return Ready(process, filter); }, NextTimerDue(process, filter));
}

} // namespace

namespace detail {

// Logs "time ms #process 0xHANDLE NAME 0xWPARAM lParam", where process is the one running the call
// rather than the window's owner. A call made from another process gets " from #N" appended.
// Nothing is logged for an unknown window.
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t from)
{
    const WindowRecord* w = Find(window);
    if (!w)
        return 0;
    const uint32_t process = CurrentProcessId();
    const MessageInfo* info = InfoOf(message);
    char line[160];
    char lParamText[24];
    if (info && info->lParamIsAddress && lParam)
        std::snprintf(lParamText, sizeof lParamText, "ptr");
    else
        std::snprintf(lParamText, sizeof lParamText, "0x%08X", unsigned(lParam));
    std::snprintf(line, sizeof line, "%8u ms  #%u 0x%04X %s 0x%08X %s", TheClock().NowMillis(), process, w->handle,
                  MessageName(message).c_str(), unsigned(wParam), lParamText);
    std::string text = line;
    if (from != process)
        text += " from #" + std::to_string(from);
    Desk().trace.push_back(std::move(text));
    return CallWindowProc(w->proc, w->handle, message, wParam, lParam);
}

// Like SendMessage, but never waits. A window in another process gets a sent message that nobody
// waits on.
void Notify(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const WindowRecord* w = Find(window);
    if (!w)
        return;
    const uint32_t me = CurrentProcessId();
    if (w->process == me || w->process == 0) {
        CallProc(w->handle, message, wParam, lParam, me);
        return;
    }
    QueueOf(w->process).sent.push_back(std::make_shared<SentMessage>(SentMessage{w->handle, message, wParam, lParam, me}));
}

// Runs work in the context of the target process at its next ProcessSent, or at once when the
// target is the caller or process 0.
void QueueWork(uint32_t process, std::function<void()> work)
{
    const uint32_t me = CurrentProcessId();
    if (process == me || process == 0) {
        work();
        return;
    }
    auto item = std::make_shared<SentMessage>(SentMessage{0, WM_NULL, 0, 0, me});
    item->work = std::move(work);
    QueueOf(process).sent.push_back(std::move(item));
}

// Goes to the input list, which Take reads only after posted messages. Input for an unknown window
// is dropped.
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const WindowRecord* w = Find(window))
        QueueOf(w->process).input.push_back(Make(w->handle, message, wParam, lParam));
}

void ForgetWindowTimers(HWND window)
{
    std::erase_if(Desk().timers, [&](const Timer& t) { return t.window == window; });
}

// Marks every pending sent message as done, so senders blocked in SendMessage stop waiting, and
// drops the process's timers.
void ForgetQueue(uint32_t process)
{
    DesktopState& d = Desk();
    if (const auto it = d.queues.find(process); it != d.queues.end()) {
        for (const auto& s : it->second.sent)
            s->done = true;
        d.queues.erase(it);
    }
    std::erase_if(d.timers, [&](const Timer& t) { return t.process == process; });
}

} // namespace detail

// Values from WM_USER up to 0x7FFF are named relative to it, so 0x0401 gives "WM_USER+1"; any
// other unknown value prints in hex, such as "0xC000".
std::string MessageName(UINT message)
{
    if (const MessageInfo* info = InfoOf(message))
        return info->name;
    if (message >= WM_USER && message < 0x8000)
        return message == WM_USER ? "WM_USER" : "WM_USER+" + std::to_string(message - WM_USER);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", message);
    return text;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PlatformCall();
    if (window == HWND_BROADCAST) {
        // Takes a copy of the top-level list, since procedures may create or destroy windows
        // during the broadcast. Windows that are gone by their turn are skipped.
        const std::vector<HWND> top = Find(kDesktopHandle)->children;
        for (HWND h : top)
            if (Find(h))
                SendMessage(h, message, wParam, lParam);
        return 1;
    }
    const WindowRecord* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const uint32_t me = CurrentProcessId();
    // Windows of the caller or of process 0 are called directly, without queuing.
    if (w->process == me || w->process == 0)
        return CallProc(w->handle, message, wParam, lParam, me);
    auto sent = std::make_shared<SentMessage>(SentMessage{w->handle, message, wParam, lParam, me});
    QueueOf(w->process).sent.push_back(sent);
    // The host is not a program, so it drives the programs with RunUntil, bounded by settleMs.
    if (!OnProgramThread()) {
        RunUntil([sent] { return sent->done; }, Desk().settleMs);
        return sent->result;
    }
    // The sender still answers what is sent to it while it waits, so two programs that send to
    // each other go on.
    for (;;) {
        // Wakes for either this message's answer or anything sent to the caller; ProcessSent then
        // runs whatever was sent.
        WaitUntil([sent, me] { return sent->done || !QueueOf(me).sent.empty(); }, std::nullopt);
        ProcessSent(me);
        if (sent->done)
            return sent->result;
    }
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    PlatformCall();
    if (window == HWND_BROADCAST) {
        // Each top-level window's message goes to its owner's posted list.
        for (HWND h : Find(kDesktopHandle)->children)
            QueueOf(Find(h)->process).posted.push_back(Make(h, message, wParam, lParam));
        return 1;
    }
    // A message with no window joins the caller's own queue, and only filters that name no window
    // take it.
    if (!window) {
        QueueOf(CurrentProcessId()).posted.push_back(Make(0, message, wParam, lParam));
        return 1;
    }
    const WindowRecord* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    QueueOf(w->process).posted.push_back(Make(w->handle, message, wParam, lParam));
    return 1;
}

void PostQuitMessage(int exitCode)
{
    PlatformCall();
    MessageQueue& q = QueueOf(CurrentProcessId());
    // A flag rather than a queued entry, so repeated calls yield one WM_QUIT carrying the last
    // code, taken only after posted and input messages.
    q.quit = true;
    q.quitCode = exitCode;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last)
{
    PlatformCall();
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    const uint32_t me = CurrentProcessId();
    // The filter's window is reduced to its low 16 bits, the form stored in the queued messages'
    // hwnd.
    const Filter filter{window & 0xFFFF, first, last};
    for (;;) {
        ProcessSent(me);
        if (Take(me, filter, msg, true))
            return msg->message == WM_QUIT ? 0 : 1;
        // The host has nobody to wait for but its own timers.
        if (!OnProgramThread() && !NextTimerDue(me, filter)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        WaitForMessage(me, filter);
    }
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove)
{
    PlatformCall();
    const uint32_t me = CurrentProcessId();
    ProcessSent(me);
    MSG got;
    // msg may be null to test for a message without copying it. A WM_PAINT is never removed, even
    // with PM_REMOVE.
    if (!Take(me, {window & 0xFFFF, first, last}, &got, remove & PM_REMOVE))
        return 0;
    if (msg)
        *msg = got;
    return 1;
}

BOOL WaitMessage()
{
    PlatformCall();
    const uint32_t me = CurrentProcessId();
    ProcessSent(me);
    // Returns at once when something is already waiting.
    if (!Ready(me, {0, 0, 0}))
        WaitForMessage(me, {0, 0, 0});
    return 1;
}

BOOL TranslateMessage(const MSG* msg)
{
    PlatformCall();
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return 0;
    // F1 produces WM_KEYF1 instead of a character, placed at the front of the posted list so it is
    // taken next.
    if (msg->message == WM_KEYDOWN && msg->wParam == WPARAM(VK_F1)) {
        const WindowRecord* w = Find(msg->hwnd);
        QueueOf(w ? w->process : CurrentProcessId()).posted.push_front(Make(msg->hwnd, WM_KEYF1, 0, 0));
        return 1;
    }
    const DesktopState& d = Desk();
    const int key = int(msg->wParam);
    const bool shift = d.keys[VK_SHIFT], ctrl = d.keys[VK_CONTROL];
    int c = 0;
    // For example, Ctrl+C gives 3, Shift+A gives 'A' and A alone gives 'a'. Digits, space, Return,
    // Backspace, Tab and Escape pass unchanged; every other key gives no character.
    if (key >= 'A' && key <= 'Z')
        c = ctrl ? key - 'A' + 1 : shift ? key : key - 'A' + 'a';
    else if ((key >= '0' && key <= '9') || key == VK_SPACE)
        c = key;
    else if (key == VK_RETURN || key == VK_BACK || key == VK_TAB || key == VK_ESCAPE)
        c = key;
    if (!c)
        return 0;
    const WindowRecord* w = Find(msg->hwnd);
    const UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // The character goes to the front of the window owner's posted list, ahead of older posted
    // messages, and keeps the key's lParam.
    QueueOf(w ? w->process : CurrentProcessId()).posted.push_front(Make(msg->hwnd, charMessage, WPARAM(c), msg->lParam));
    return 1;
}

LRESULT DispatchMessage(const MSG* msg)
{
    PlatformCall();
    if (!msg)
        return 0;
    // A timer with a TIMERPROC calls it directly, passing the current time, instead of the window
    // procedure, and leaves no trace line.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, TheClock().NowMillis());
        return 0;
    }
    return Find(msg->hwnd) ? CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam, CurrentProcessId()) : 0;
}

uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapseMs, TIMERPROC proc)
{
    PlatformCall();
    DesktopState& d = Desk();
    const uint32_t me = CurrentProcessId();
    // A window timer must belong to the caller. A timer with no window ignores the given id and
    // gets a fresh one from nextThreadTimer.
    if (window) {
        const WindowRecord* w = Find(window);
        if (!w || w->process != me) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        window = w->handle;
    } else {
        id = d.nextThreadTimer++;
    }
    // An interval of 0 becomes 1 ms.
    const UINT interval = std::max(elapseMs, 1u);
    // Setting an existing window, id and process again replaces that timer and restarts it from
    // now.
    std::erase_if(d.timers, [&](const Timer& t) { return t.window == window && t.id == id && t.process == me; });
    d.timers.push_back({window, id, me, interval, NowMs() + interval, proc, d.timerOrder++});
    // A window timer with id 0 answers 1, so success is still nonzero.
    return window && !id ? 1 : id;
}

BOOL KillTimer(HWND window, uintptr_t id)
{
    PlatformCall();
    const uint32_t me = CurrentProcessId();
    // Only the caller's timers are matched. A thread timer is killed with window 0 and the id
    // SetTimer returned; the answer is 0 when nothing matched.
    const size_t erased = std::erase_if(Desk().timers, [&](const Timer& t) {
        return t.window == (window & 0xFFFF) && t.id == id && t.process == me;
    });
    return erased ? 1 : 0;
}

} // namespace win32
