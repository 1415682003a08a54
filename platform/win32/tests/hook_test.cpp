/*
 * Tests window hooks by letting an installer program load a hook library and set system-wide CBT
 * and keyboard hooks, then reading what each hook procedure records as other programs are
 * activated and keys are pressed. The library's entry point stores its module handle in `library`,
 * and the installer's calls to `Install` pass that handle to SetWindowsHookEx. Each recorded line
 * carries the number of the process it was written in, so the tests can check where a procedure
 * ran. `cbtHook` and `keyHook` hold the newest handle of each kind, which both procedures pass to
 * CallNextHookEx.
 */
#include "platform/win32/hook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/desktop.h"
#include "platform/win32/image.h"
#include "platform/win32/tests/program_fixture.h"

namespace win32 {
namespace {

using testing::ProgramTest;

// A hook library: it records its attaches, what its procedures hear, and swallows the Q key.
HHOOK cbtHook = 0;
HHOOK keyHook = 0;
struct LibraryGlobals {
    HMODULE module;
} library;

std::string Hex(uintptr_t value)
{
    // "0x" plus eight hex digits and the terminator need 11 bytes, so 16 is enough for any 32-bit
    // value.
    char text[16];
    // The value is cut to 32 bits, so a window handle prints the same way the expected lines build
    // it.
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    return text;
}

BOOL HookLibMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        library.module = instance;
    // Any reason other than process attach or detach is recorded as "thread".
    RecordProcessEvent(reason == DLL_PROCESS_ATTACH ? "attach" : reason == DLL_PROCESS_DETACH ? "detach" : "thread");
    return 1;
}

LRESULT CbtProc(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* record = reinterpret_cast<const CBTACTIVATESTRUCT*>(lParam);
    // The "loaded" flag shows whether `library.module` is set in the process where the hook is
    // running; the first test expects 1 in every process.
    RecordProcessEvent("cbt " + std::to_string(code) + " " + Hex(wParam) + " mouse " + std::to_string(record->fMouse) +
                       " was " + Hex(record->hWndActive) + " loaded " + std::to_string(library.module != 0));
    return CallNextHookEx(cbtHook, code, wParam, lParam);
}

LRESULT KeyProc(int code, WPARAM wParam, LPARAM lParam)
{
    RecordProcessEvent("key " + std::to_string(code) + " " + std::to_string(wParam) + " " + Hex(uintptr_t(lParam)));
    // Returning nonzero for 'Q' swallows the key, so the focus window gets no WM_KEYDOWN for it;
    // its key-up still reaches the hook.
    return wParam == 'Q' ? 1 : CallNextHookEx(keyHook, code, wParam, lParam);
}

DWORD Install(DWORD kind)
{
    // Any kind other than WH_CBT is stored in `keyHook` and gets KeyProc.
    HHOOK& slot = kind == WH_CBT ? cbtHook : keyHook;
    slot = SetWindowsHookEx(int(kind), kind == WH_CBT ? &CbtProc : &KeyProc, library.module, 0);
    return slot;
}

const ModuleExport kHookLibExports[] = {{"Install", reinterpret_cast<FARPROC>(&Install)}};
// The reset lambda clears `library` to empty, so a freshly loaded copy starts with no module
// handle.
const ModuleImage kHookLib = {"HOOKLIB.DLL", &HookLibMain, [] { library = {}; }, kHookLibExports, {}, nullptr,
                              {}, ProcessDataOf(library)};

LRESULT InstallerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

// Installs the hooks its command line names ("cbt", "key") and keeps a small window until it
// is closed.
int InstallerMain(HINSTANCE instance, HINSTANCE, char* commandLine, int)
{
    // Loading the library in the installer's process writes "#1 attach" before any hook is
    // installed.
    const HMODULE lib = LoadLibrary("HOOKLIB.DLL");
    auto install = reinterpret_cast<DWORD (*)(DWORD)>(GetProcAddress(lib, "Install"));
    if (std::strstr(commandLine, "cbt"))
        RecordProcessEvent("installed cbt " + std::to_string(install(WH_CBT) != 0));
    if (std::strstr(commandLine, "key"))
        RecordProcessEvent("installed key " + std::to_string(install(WH_KEYBOARD) != 0));
    WNDCLASS wc{};
    wc.lpfnWndProc = &InstallerProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Installer";
    RegisterClass(&wc);
    // Showing this window causes the first activation the CBT hook sees: the installer, with no
    // window active before it.
    CreateWindow("Installer", "", WS_POPUP | WS_VISIBLE, 500, 400, 40, 40, 0, 0, instance, nullptr);
    MSG msg;
    // The loop ends once WM_DESTROY posts WM_QUIT, which lets the process exit with 0 (the "end
    // exit 0" line in the third test).
    while (GetMessage(&msg, 0, 0, 0) > 0)
        DispatchMessage(&msg);
    return 0;
}
const ModuleImage kInstaller = {"INSTALL.EXE", nullptr, nullptr, {}, {}, &InstallerMain};

class HookTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The hook handles are globals shared by every test, so they are cleared before each one.
        cbtHook = keyHook = 0;
        RegisterModuleImage(kHookLib, ImageReach::FromFile);
        RegisterModuleImage(kInstaller, ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(kHookLib, "C:\\WINDOWS\\SYSTEM\\HOOKLIB.DLL"));
        ASSERT_TRUE(InstallImageFile(kInstaller, "C:\\WINDOWS\\INSTALL.EXE"));
    }
    // The record's lines with any of the texts, the time cut off ("#1 text").
    static std::vector<std::string> Lines(std::initializer_list<const char*> texts)
    {
        std::vector<std::string> out;
        for (const std::string& line : ProcessRecord())
            for (const char* text : texts)
                if (line.find(text) != std::string::npos) {
                    // The line is kept from its first '#', which drops the time written before it.
                    out.push_back(line.substr(line.find('#')));
                    // The break keeps a line that matches several texts from being added more than
                    // once.
                    break;
                }
        return out;
    }
};

TEST_F(HookTest, ActivationHookRunsInTheActivatedProgramWithTheMouseFlagOnlyForAClick)
{
    ASSERT_EQ(Start("INSTALL cbt"), 0u);
    ASSERT_EQ(Start("TESTPROG window:A@0,0,100,100 messages"), 0u);
    ASSERT_EQ(Start("TESTPROG window:B@200,0,100,100 messages"), 0u);
    RunUntilIdle();
    const HWND a = FindWindow("A", nullptr), b = FindWindow("B", nullptr);
    ClickAt(50, 50);
    PressKey(VK_TAB, kWithAlt);
    ASSERT_EQ(Start("TESTPROG foreground:A"), 0u);
    RunUntilIdle();
    const HWND installer = FindWindow("Installer", nullptr);
    auto cbt = [](uint32_t process, HWND window, int mouse, HWND was) {
        return "#" + std::to_string(process) + " cbt 5 " + Hex(window) + " mouse " + std::to_string(mouse) + " was " +
               Hex(was) + " loaded 1";
    };
    // Code 5 is HCBT_ACTIVATE. Each program's library attaches before its first activation.
    // Clicking at (50,50) activates A with mouse 1 and B as the previous window, Alt+Tab goes back
    // to B, and `foreground:A` activates A again without the mouse.
    const std::vector<std::string> expected = {
        "#1 attach",         "#1 installed cbt 1", cbt(1, installer, 0, 0), "#2 attach",
        cbt(2, a, 0, installer), "#3 attach",      cbt(3, b, 0, a),          cbt(2, a, 1, b),
        cbt(3, b, 0, a),     cbt(2, a, 0, b),
    };
    EXPECT_EQ(Lines({"attach", "cbt ", "installed"}), expected);
    char first[96];
    // Only the installer's own activation is recorded as process 1; the handle is printed as eight
    // hex digits.
    std::snprintf(first, sizeof first, "#1 hook WH_CBT 5 0x%08X C:\\WINDOWS\\SYSTEM\\HOOKLIB.DLL", installer);
    EXPECT_EQ(Lines({"hook WH_CBT"}).front(), first) << "each call recorded as the process it runs in";
}

TEST_F(HookTest, KeyboardHookHearsEachKeyBeforeTheFocusWindowAndCanSwallowIt)
{
    ASSERT_EQ(Start("INSTALL key"), 0u);
    ASSERT_EQ(Start("TESTPROG window:K messages"), 0u);
    RunUntilIdle();
    PressKey('A', kWithCtrl);
    PressKey('Q');
    PressKey('B');
    // 17 is Ctrl. Key-downs carry 0x1 (repeat count 1) and key-ups 0xC0000001 (previous-state and
    // transition bits). The Q has hook lines but no WM_KEYDOWN, and by the time B is pressed Ctrl
    // has already been released.
    const std::vector<std::string> expected = {
        "#2 key 0 17 0x1",        "#2 K got WM_KEYDOWN 17 ctrl held", "#2 key 0 65 0x1",
        "#2 K got WM_KEYDOWN 65 ctrl held", "#2 key 0 65 0xC0000001", "#2 key 0 17 0xC0000001",
        "#2 key 0 81 0x1",        "#2 key 0 81 0xC0000001",           "#2 key 0 66 0x1",
        "#2 K got WM_KEYDOWN 66 ctrl up",   "#2 key 0 66 0xC0000001",
    };
    EXPECT_EQ(Lines({"key 0 ", "got WM_KEYDOWN"}), expected);
}

TEST_F(HookTest, AnEndingInstallerTakesItsHooksAndTheirLibrariesWithIt)
{
    ASSERT_EQ(Start("INSTALL cbt key"), 0u);
    ASSERT_EQ(Start("TESTPROG window:A@0,0,100,100 messages"), 0u);
    ASSERT_EQ(Start("TESTPROG window:B@200,0,100,100 messages"), 0u);
    RunUntilIdle();
    ClickAt(50, 50);
    const HWND installer = FindWindow("Installer", nullptr);
    ASSERT_NE(installer, 0u);
    // Closing the window ends the installer's message loop and so ends its process.
    PostMessage(installer, WM_CLOSE, 0, 0);
    RunUntilIdle();
    EXPECT_EQ(FindWindow("Installer", nullptr), 0u);
    const size_t before = ProcessRecord().size();
    ClickAt(250, 50);
    PressKey('C', kWithCtrl);
    // Only the record written after the installer ended is checked.
    const std::vector<std::string> after(ProcessRecord().begin() + long(before), ProcessRecord().end());
    for (const std::string& line : after)
        EXPECT_EQ(line.find("hook "), std::string::npos) << line;
    // The installer detaches before it exits, and only after that does the library detach from
    // processes 2 and 3.
    EXPECT_EQ(Lines({"attach", "detach", "end exit"}),
              (std::vector<std::string>{"#1 attach", "#2 attach", "#3 attach", "#1 detach", "#1 end exit 0",
                                        "#2 detach", "#3 detach"}));
}

TEST_F(HookTest, TheChainGoesOnFromTheRunningHookAndBadCallsFail)
{
    const HMODULE lib = LoadLibrary("HOOKLIB.DLL");
    ASSERT_NE(lib, 0u);
    struct Bad {
        const char* what;
        int kind;
        HOOKPROC proc;
        HINSTANCE module;
        DWORD thread;
        LONG error;
    } const bad[] = {
        {"another kind", 3, &CbtProc, lib, 0, ERROR_INVALID_HOOK_FILTER},
        {"no procedure", WH_CBT, nullptr, lib, 0, ERROR_INVALID_FILTER_PROC},
        {"no module", WH_CBT, &CbtProc, 0, 0, ERROR_HOOK_NEEDS_HMOD},
        {"one thread", WH_CBT, &CbtProc, lib, 7, ERROR_INVALID_PARAMETER},
    };
    for (const Bad& b : bad) {
        // Clearing the error first keeps an earlier error from satisfying the check.
        SetLastError(0);
        EXPECT_EQ(SetWindowsHookEx(b.kind, b.proc, b.module, b.thread), 0u) << b.what;
        EXPECT_EQ(GetLastError(), DWORD(b.error)) << b.what;
    }
    // Both procedures pass on the newest handle; each of them still runs once.
    const HHOOK older = SetWindowsHookEx(WH_CBT, &CbtProc, lib, 0);
    cbtHook = SetWindowsHookEx(WH_CBT, &CbtProc, lib, 0);
    ASSERT_NE(older, 0u);
    ASSERT_NE(cbtHook, older);
    ASSERT_EQ(Start("TESTPROG window:A messages"), 0u);
    RunUntilIdle();
    // One activation of A writes two lines, because each of the two hooks runs once along the
    // chain.
    EXPECT_EQ(Lines({"cbt 5"}).size(), 2u);
    EXPECT_TRUE(UnhookWindowsHookEx(cbtHook));
    EXPECT_TRUE(UnhookWindowsHookEx(older));
    // A handle that has already been removed cannot be unhooked again.
    EXPECT_FALSE(UnhookWindowsHookEx(older));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HOOK_HANDLE));
    // Passing a removed handle to CallNextHookEx returns 0.
    EXPECT_EQ(CallNextHookEx(older, HC_ACTION, 0, 0), 0);
}

} // namespace
} // namespace win32
