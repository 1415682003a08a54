#include "libs/hooks/hooktest.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/process.h"
#include "platform/win32/window.h"

using namespace win32;

namespace {

using SetHookRoutine = DWORD (*)(DWORD window, DWORD enable);

struct Hook {
    const char* name;
    WORD ordinal;
};
constexpr Hook kHooks[] = {{"priklet", 1}, {"tillard", 2}};

struct Installed {
    SetHookRoutine set[2];
} installed;

LRESULT HookTestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER) {
        char line[64];
        std::snprintf(line, sizeof line, "report WM_USER 0x%04X 0x%08X", unsigned(wParam), unsigned(lParam));
        RecordProcessEvent(line);
        return 0;
    }
    if (message == WM_DESTROY) {
        for (size_t i = 0; i < 2; ++i)
            if (installed.set[i])
                RecordProcessEvent(std::string(kHooks[i].name) + " unhook " +
                                   std::to_string(installed.set[i](window, 0)));
        PostQuitMessage(0);
    }
    return DefWindowProc(window, message, wParam, lParam);
}

int HookTestMain(HINSTANCE instance, HINSTANCE, char* commandLine, int)
{
    installed = {};
    const HMODULE library = LoadLibrary("QLHOOKS.DLL");
    if (!library) {
        RecordProcessEvent("no QLHOOKS.DLL, error " + std::to_string(GetLastError()));
        return 1;
    }
    WNDCLASS wc{};
    wc.lpfnWndProc = &HookTestProc;
    wc.hInstance = instance;
    wc.lpszClassName = "HookTest";
    RegisterClass(&wc);
    const HWND window =
        CreateWindow("HookTest", "HookTest", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 300, 200, 100, 0, 0, instance, nullptr);
    const bool named = std::strstr(commandLine, "priklet") || std::strstr(commandLine, "tillard");
    for (size_t i = 0; i < 2; ++i) {
        if (named && !std::strstr(commandLine, kHooks[i].name))
            continue;
        installed.set[i] = reinterpret_cast<SetHookRoutine>(GetProcAddress(library, MAKEINTRESOURCE(kHooks[i].ordinal)));
        const DWORD hook = installed.set[i] ? installed.set[i](window, 1) : 0;
        RecordProcessEvent(std::string(kHooks[i].name) + " hook " + std::to_string(hook != 0));
    }
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    return 0;
}

const ModuleImage kImage = {"HOOKTEST.EXE", nullptr, [] { installed = {}; }, {}, {}, &HookTestMain, {},
                            ProcessDataOf(installed)};

} // namespace

const ModuleImage& HookTestImage() { return kImage; }
