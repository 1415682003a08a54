/*
 * Keeps the desktop's hook chain in Desk().hooks, newest first, and runs it in the process whose
 * event it is. RunHooks queues a walk of the chain on that process's turn. CallFrom loads each
 * hook's library there on first use through LoadedHere, records the call, and runs the procedure.
 * While the procedure runs, its handle sits on the process's runningHooks stack, where
 * CallNextHookEx finds it to continue the chain. Loading a library can add or remove hooks, so
 * positions are looked up again by handle after every load.
 */
#include "platform/win32/hook.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/win32/files.h"
#include "platform/win32/process.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/window_state.h"

namespace win32 {

using namespace detail;

namespace {

// Only WH_CBT and WH_KEYBOARD are admitted, so every other value names the keyboard.
const char* KindName(int kind) { return kind == WH_CBT ? "WH_CBT" : "WH_KEYBOARD"; }

// The hook's place in the chain.
std::optional<size_t> IndexOf(HHOOK handle)
{
    const auto& hooks = Desk().hooks;
    const auto it = std::find_if(hooks.begin(), hooks.end(), [&](const HookRecord& h) { return h.handle == handle; });
    return it == hooks.end() ? std::nullopt : std::optional(size_t(it - hooks.begin()));
}

HookRecord* FindHook(HHOOK handle)
{
    const std::optional<size_t> at = IndexOf(handle);
    return at ? &Desk().hooks[*at] : nullptr;
}

// The library of the hook in the running process, loaded there the first time; false when it
// does not load.
bool LoadedHere(HHOOK handle)
{
    const uint32_t me = CurrentProcessId();
    HookRecord* hook = FindHook(handle);
    if (!hook)
        return false;
    if (hook->loadedIn.count(me))
        return true;
    // The name is copied first because the load can change the hooks vector and leave hook
    // dangling.
    const std::string library = hook->library;
    const HMODULE module = LoadLibrary(library.c_str());
    hook = FindHook(handle); // the attach may have changed the hooks
    if (!module || !hook)
        return false;
    // Loads are recorded per process, so later calls skip LoadLibrary and Release knows where to
    // free.
    hook->loadedIn[me] = module;
    return true;
}

// The first hook of the kind from position from on that loads here, called; 0 when none.
LRESULT CallFrom(size_t from, int kind, int code, WPARAM wParam, LPARAM lParam)
{
    for (size_t i = from; i < Desk().hooks.size(); ++i) {
        const HookRecord& candidate = Desk().hooks[i];
        if (candidate.kind != kind)
            continue;
        const HHOOK handle = candidate.handle;
        if (!LoadedHere(handle)) {
            const std::optional<size_t> at = IndexOf(handle); // the load may have changed the chain
            if (!at)
                return 0;
            // The search resumes from the failed hook's new position; ++i then moves past it, so a
            // hook whose library will not load is skipped.
            i = *at;
            continue;
        }
        const HookRecord& hook = *FindHook(handle);
        const HOOKPROC proc = hook.proc;
        char line[64];
        std::snprintf(line, sizeof line, "hook %s %d 0x%08X ", KindName(kind), code, unsigned(wParam));
        RecordProcessEvent(line + hook.library);
        const uint32_t me = CurrentProcessId();
        // This stack, not the handle the procedure passes, tells CallNextHookEx where the chain
        // continues; nested chains push and pop in order.
        Desk().runningHooks[me].push_back(handle);
        // Done pops in its destructor, so the entry goes even when proc leaves by an exception.
        struct Done {
            uint32_t process;
            ~Done()
            {
                auto& running = Desk().runningHooks[process];
                if (!running.empty())
                    running.pop_back();
            }
        } done{me};
        return proc(code, wParam, lParam);
    }
    return 0;
}

// The libraries the desktop loaded for the hook go, each in its process on its turn.
void Release(const HookRecord& hook)
{
    for (const auto& loaded : hook.loadedIn)
        QueueWork(loaded.first, [module = loaded.second] { FreeLibrary(module); });
}

} // namespace

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId)
{
    PlatformCall();
    if (idHook != WH_CBT && idHook != WH_KEYBOARD) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return 0;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_FILTER_PROC);
        return 0;
    }
    char path[MAX_PATH] = "";
    // Only global hooks whose module has a file name are accepted: a nonzero threadId reports
    // ERROR_INVALID_PARAMETER, a missing or nameless module ERROR_HOOK_NEEDS_HMOD.
    if (threadId != 0 || !module || !GetModuleFileName(module, path, sizeof path)) {
        SetLastError(threadId != 0 ? ERROR_INVALID_PARAMETER : ERROR_HOOK_NEEDS_HMOD);
        return 0;
    }
    DesktopState& d = Desk();
    const HHOOK handle = d.nextHook;
    d.nextHook += 4;
    // Inserting at the front makes the newest hook the first one called.
    d.hooks.insert(d.hooks.begin(), HookRecord{handle, idHook, proc, path, CurrentProcessId(), {}});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    PlatformCall();
    const std::optional<size_t> at = IndexOf(hook);
    if (!at) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return 0;
    }
    auto& hooks = Desk().hooks;
    // The record is moved out before the erase so Release still sees its loads.
    const HookRecord gone = std::move(hooks[*at]);
    hooks.erase(hooks.begin() + long(*at));
    Release(gone);
    return 1;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    PlatformCall();
    // The chain goes on from the hook that runs, whatever handle the procedure passes.
    const auto& running = Desk().runningHooks[CurrentProcessId()];
    // When no hook runs in this process, the passed handle is the starting point.
    const HHOOK current = running.empty() ? hook : running.back();
    const std::optional<size_t> at = IndexOf(current);
    return at ? CallFrom(*at + 1, Desk().hooks[*at].kind, code, wParam, lParam) : 0;
}

namespace detail {

void RunHooks(uint32_t process, int idHook, int code, WPARAM wParam, LPARAM lParam, std::shared_ptr<void> record,
              std::function<void(LRESULT)> after)
{
    // The lambda copies record, keeping it alive until the work runs; its address then replaces
    // lParam.
    QueueWork(process, [=] {
        const LRESULT answer = CallFrom(0, idHook, code, wParam, record ? LPARAM(record.get()) : lParam);
        if (after)
            after(answer);
    });
}

bool HooksOfKind(int idHook)
{
    const auto& hooks = Desk().hooks;
    return std::any_of(hooks.begin(), hooks.end(), [&](const HookRecord& h) { return h.kind == idHook; });
}

void ForgetProcessHooks(uint32_t process)
{
    auto& hooks = Desk().hooks;
    std::vector<HookRecord> gone;
    for (auto it = hooks.begin(); it != hooks.end();) {
        // The ending process leaves every hook's loads first, so Release below never queues work
        // for it.
        it->loadedIn.erase(process);
        if (it->installer == process) {
            gone.push_back(std::move(*it));
            it = hooks.erase(it);
        } else {
            ++it;
        }
    }
    for (const HookRecord& hook : gone)
        Release(hook);
}

} // namespace detail

} // namespace win32
