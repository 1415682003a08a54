/*
 * Tests the simulated desktop end to end. Recording test programs and a timer program run on the
 * virtual clock, and their record lines and message traces are checked for sent, posted and
 * broadcast messages, timers, window handles, bad input, destruction order, placement, activation,
 * keys, capture, painting, cursors and the window list. DesktopTest installs TIMERS.EXE and a Host
 * class whose HostProc logs each message, by window title, into hostSeen. Program numbers in the
 * record (#1, #2) follow the order of the Start calls, and TearDown restores the default machine
 * that some tests change.
 */
#include "platform/win32/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "platform/win32/image.h"
#include "platform/win32/outside.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/program_fixture.h"
#include "platform/win32/window.h"

namespace win32 {
namespace {

using testing::ProgramTest;

// A program with two timers: 1 every 100 ms, 2 after 250 ms, which stops both and ends.
int TimersMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Timers";
    RegisterClass(&wc);
    const HWND window = CreateWindow("Timers", "", WS_POPUP, 0, 0, 0, 0, 0, 0, instance, nullptr);
    SetTimer(window, 1, 100, nullptr);
    SetTimer(window, 2, 250, nullptr);
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        if (msg.message == WM_TIMER) {
            RecordProcessEvent("timer " + std::to_string(msg.wParam));
            if (msg.wParam == 2) {
                // By 250 ms, timer 1 has fired at 100 and 200. The kills give 1, 1 and then 0,
                // since timer 2 is already gone; this is recorded as "kill 110", and
                // PostQuitMessage(3) becomes the exit code.
                const BOOL first = KillTimer(window, 1), second = KillTimer(window, 2), again = KillTimer(window, 2);
                RecordProcessEvent("kill " + std::to_string(first) + std::to_string(second) + std::to_string(again));
                PostQuitMessage(3);
            }
        }
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}
const ModuleImage kTimers = {"TIMERS.EXE", nullptr, nullptr, {}, {}, &TimersMain};

// Host windows record the messages their procedure gets.
std::vector<std::string> hostSeen;
LRESULT HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    char title[32] = "";
    // The Host windows are told apart by the titles the tests give them.
    GetWindowText(window, title, sizeof title);
    hostSeen.push_back(std::string(title) + " " + MessageName(message));
    return DefWindowProc(window, message, wParam, lParam);
}

class DesktopTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // TIMERS is registered and written to disk before each test so that Start can run it.
        RegisterModuleImage(kTimers, ImageReach::FromFile);
        ASSERT_TRUE(InstallImageFile(kTimers, "C:\\WINDOWS\\TIMERS.EXE"));
        hostSeen.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = &HostProc;
        wc.lpszClassName = "Host";
        // Host is registered with no instance handle. The bad-input test expects "host" to clash
        // with it, because class names ignore case.
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    void TearDown() override
    {
        // CursorsAndMetrics switches the machine's language, so the default comes back before the
        // next test.
        ResetSimulatedMachine();
        ProgramTest::TearDown();
    }
    static HWND HostWindow(const char* title, DWORD style, RECT r, HWND parent = 0)
    {
        // Turns a RECT into the x, y, width and height that CreateWindow takes.
        return CreateWindow("Host", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent, 0, 0,
                            nullptr);
    }
    // The record's lines after the time, with the time cut off ("#1 text").
    static std::vector<std::string> Lines(const std::string& containing)
    {
        std::vector<std::string> out;
        for (const std::string& line : RecordWith(containing))
            out.push_back(line.substr(line.find('#')));
        return out;
    }
    // The message names in the trace of a window, in order.
    static std::vector<std::string> TraceOf(HWND window)
    {
        char handle[16];
        // The handle with a blank on each side, as in " 0x0012 ", so the next word is the message
        // name.
        std::snprintf(handle, sizeof handle, " 0x%04X ", window);
        std::vector<std::string> names;
        for (const std::string& line : MessageTrace())
            if (const size_t at = line.find(handle); at != std::string::npos) {
                std::istringstream rest(line.substr(at + std::strlen(handle)));
                std::string name;
                rest >> name;
                names.push_back(name);
            }
        return names;
    }
};

TEST_F(DesktopTest, SentMessagesCrossProgramsAndComeBackIntoTheWaitingSender)
{
    // B answers 1025 (WM_USER+1) by sending 1026 to A. A sleeps 5 ms so that B's window exists,
    // then sends; while A waits in SendMessage, it runs 1026 itself, so B records answer 2 before
    // A records answer 1.
    ASSERT_EQ(Start("TESTPROG window:B on:1025:send:A:1026 messages"), 0u);
    ASSERT_EQ(Start("TESTPROG window:A sleep:5 send:B:1025 note:after messages"), 0u);
    RunFor(100);
    const std::vector<std::string> expected = {
        "#1 B got WM_USER+1 0",
        "#2 A got WM_USER+2 0",
        "#1 answer 2",
        "#2 answer 1",
        "#2 after",
    };
    std::vector<std::string> got = Lines(" ");
    // Keeps only the got, answer and after lines and drops the started lines, so only the order of
    // the two programs' replies is compared.
    std::erase_if(got, [](const std::string& l) {
        return l.find("start") != std::string::npos ||
               (l.find("got") == std::string::npos && l.find("answer") == std::string::npos &&
                l.find("after") == std::string::npos);
    });
    EXPECT_EQ(got, expected);
    const auto from = std::find_if(MessageTrace().begin(), MessageTrace().end(),
                                   [](const std::string& l) { return l.find("WM_USER+2") != std::string::npos; });
    ASSERT_NE(from, MessageTrace().end());
    // The WM_USER+2 trace line must show program #2 running it for #1, the very program #2 was
    // waiting on.
    EXPECT_NE(from->find("#2 ") , std::string::npos) << *from;
    EXPECT_NE(from->find("from #1"), std::string::npos) << "run by the waiting sender, sent by the receiver: " << *from;
}

TEST_F(DesktopTest, TwoProgramsSendingToEachOtherAtOnceBothGetTheirAnswers)
{
    // Each program sends to the other 5 ms in, and both answers arrive: 1027 less 1024 gives 3 and
    // 1028 gives 4. Each program then goes on to its note.
    ASSERT_EQ(Start("TESTPROG window:A sleep:5 send:B:1027 note:a-done messages"), 0u);
    ASSERT_EQ(Start("TESTPROG window:B sleep:5 send:A:1028 note:b-done messages"), 0u);
    RunFor(100);
    EXPECT_EQ(Lines("answer"), (std::vector<std::string>{"#1 answer 3", "#2 answer 4"}));
    EXPECT_EQ(Lines("#1 a-done").size(), 1u);
    EXPECT_EQ(Lines("#2 b-done").size(), 1u);
}

TEST_F(DesktopTest, PostedMessagesKeepTheirOrderAndPaintAndTimerComeAfter)
{
    // B's timer fires every 10 ms, but its loop starts only after 50 ms. The three posts arrive at
    // 20 ms, so when the loop starts, the posts, a paint and a timer are all pending; the posts
    // come out first and in order, then WM_PAINT, then WM_TIMER.
    ASSERT_EQ(Start("TESTPROG window:B timer:7:10 sleep:50 messages"), 0u);
    ASSERT_EQ(Start("TESTPROG sleep:20 post:B:1030 post:B:1031 post:B:1032"), 0u);
    RunFor(100);
    const HWND b = FindWindow("B", nullptr);
    ASSERT_NE(b, 0u);
    std::vector<std::string> names = TraceOf(b);
    std::erase_if(names, [](const std::string& n) {
        return n != "WM_PAINT" && n != "WM_TIMER" && n.find("WM_USER") == std::string::npos;
    });
    // Later timer ticks are cut off.
    names.resize(std::min<size_t>(names.size(), 5));
    const std::vector<std::string> expected = {"WM_USER+6", "WM_USER+7", "WM_USER+8", "WM_PAINT", "WM_TIMER"};
    EXPECT_EQ(names, expected);
}

TEST_F(DesktopTest, TimersFireAtTheirVirtualTimesAndStopWithKillTimer)
{
    PROCESS_INFORMATION info{};
    ASSERT_EQ(Start("TIMERS", nullptr, &info), 0u);
    // Timer 1 is killed at 250 ms, so no 300 ms tick follows.
    EXPECT_EQ(RunUntilAllEnded(10000), RunEnd::AllEnded);
    const std::vector<std::string> expected = {
        "     100 ms  #1 timer 1", "     200 ms  #1 timer 1", "     250 ms  #1 timer 2",
        "     250 ms  #1 kill 110",  "     250 ms  #1 end exit 3",
    };
    std::vector<std::string> got = RecordWith("#1 ");
    got.erase(got.begin()); // the start
    EXPECT_EQ(got, expected);
}

TEST_F(DesktopTest, ProgramsWaitingForeverEndAtTheBound)
{
    // #1 never pumps messages, #2 waits for ever for its answer from #1, and #3's loop never gets
    // WM_QUIT. The run therefore stops at the 300 ms bound with all three alive, and stopping them
    // records three stopped ends.
    ASSERT_EQ(Start("TESTPROG window:A wait"), 0u);
    ASSERT_EQ(Start("TESTPROG send:A:1024 note:never"), 0u);
    ASSERT_EQ(Start("TESTPROG window:C messages"), 0u);
    EXPECT_EQ(RunUntilAllEnded(300), RunEnd::TimeBound);
    EXPECT_EQ(TheClock().NowMillis(), 300u);
    EXPECT_TRUE(RecordWith("#2 never").empty()) << "the sender still waits for its answer";
    detail::StopAllPrograms();
    EXPECT_EQ(RecordWith("end stopped").size(), 3u);
    EXPECT_EQ(FindWindow("A", nullptr), 0u) << "the windows of a program go with it";
}

TEST_F(DesktopTest, FindWindowFindsAnotherProgramsClassAndTitle)
{
    ASSERT_TRUE(InstallOutsidePrograms("C:\\QL"));
    ASSERT_EQ(Start("C:\\QL\\qldpms.exe"), 0u);
    // find takes the whole value as the class, colons included. qlt:dpms is found as QLT:DPMS
    // because class names ignore case, while no window has the class QLT:PRIKLET.
    ASSERT_EQ(Start("TESTPROG sleep:1 find:qlt:dpms find:QLT:PRIKLET"), 0u);
    RunUntilIdle();
    RunFor(10);
    EXPECT_EQ(Lines("found").size(), 1u);
    EXPECT_EQ(Lines("no QLT:PRIKLET").size(), 1u);
    const HWND tool = FindWindow("QLT:DPMS", nullptr);
    ASSERT_NE(tool, 0u);
    EXPECT_EQ(FindWindow("QLT:DPMS", "dpms"), tool);
    EXPECT_EQ(FindWindow("QLT:DPMS", "other"), 0u);
    // Titles also match ignoring case: "DPMS" finds the tool titled "dpms".
    EXPECT_EQ(FindWindow(nullptr, "DPMS"), tool);
    char name[32];
    // GetClassName returns the length copied, 8 for QLT:DPMS.
    EXPECT_EQ(GetClassName(tool, name, sizeof name), 8);
    EXPECT_STREQ(name, "QLT:DPMS");
}

TEST_F(DesktopTest, OutsideToolsRecordWmUserAndEndOnWmDestroy)
{
    ASSERT_TRUE(InstallOutsidePrograms("C:\\QL"));
    PROCESS_INFORMATION first{}, second{};
    ASSERT_EQ(Start("C:\\QL\\qldpms.exe", nullptr, &first), 0u);
    ASSERT_EQ(Start("C:\\QL\\QLDESKTP.EXE"), 0u);
    RunUntilIdle();
    // A second qldpms.exe, started while the first runs, is expected to end at once with code 0.
    ASSERT_EQ(Start("C:\\QL\\qldpms.exe", nullptr, &second), 0u);
    RunUntilIdle();
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(second.hProcess, &code));
    EXPECT_EQ(code, 0u) << "a second instance ends at once";
    const HWND tool = FindWindow("QLT:DPMS", nullptr);
    EXPECT_EQ(SendMessage(tool, WM_USER, 0, 0), 0);
    EXPECT_EQ(Lines("QLT:DPMS got"), std::vector<std::string>{"#1 QLT:DPMS got WM_USER"});
    // A sent WM_DESTROY ends each tool's loop, so both programs end within 100 ms.
    for (const char* name : {"QLT:DPMS", "QLT:QLDESKTP.BTN"})
        SendMessage(FindWindow(name, nullptr), WM_DESTROY, 0, 0);
    EXPECT_EQ(RunUntilAllEnded(100), RunEnd::AllEnded);
    EXPECT_TRUE(GetExitCodeProcess(first.hProcess, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsWindow(tool));
    EXPECT_EQ(FindWindow("QLT:QLDESKTP.MAIN", nullptr), 0u);
}

TEST_F(DesktopTest, ThousandsOfWindowsKeepSixteenBitHandlesAndDeadOnesReadDead)
{
    std::map<HWND, int> lastMade;
    int closestReuse = 1 << 30;
    std::vector<HWND> kept;
    // Makes 20000 windows, keeping every 1000th (20 of them) and destroying the rest at once. Each
    // handle must stay below 0x10000, and the test tracks the fewest makes between two uses of one
    // handle, which must exceed 10000.
    for (int i = 0; i < 20000; ++i) {
        const HWND w = HostWindow("w", WS_POPUP, {0, 0, 1, 1});
        ASSERT_NE(w, 0u);
        ASSERT_LT(w, 0x10000u);
        if (const auto it = lastMade.find(w); it != lastMade.end())
            closestReuse = std::min(closestReuse, i - it->second);
        lastMade[w] = i;
        if (i % 1000 == 0)
            kept.push_back(w);
        else
            ASSERT_TRUE(DestroyWindow(w));
    }
    EXPECT_GT(closestReuse, 10000) << "a freed handle comes back only after thousands of others";
    for (HWND w : kept)
        EXPECT_TRUE(IsWindow(w)) << std::hex << w;
    // The 20 kept windows must hold 20 different handles.
    EXPECT_EQ(std::set<HWND>(kept.begin(), kept.end()).size(), kept.size());
}

TEST_F(DesktopTest, BadInputGetsWindowsAnswers)
{
    const HWND dead = HostWindow("gone", WS_POPUP, {0, 0, 10, 10});
    ASSERT_TRUE(DestroyWindow(dead));
    char text[8] = "x";
    RECT r{};
    WNDCLASS again{};
    again.lpfnWndProc = &HostProc;
    // Differs from Host only in case, so registering it hits the existing class.
    again.lpszClassName = "host";
    struct Case {
        const char* what;
        std::function<intptr_t()> call;
        DWORD error; // 0: none is set
    } const cases[] = {
        {"IsWindow", [&] { return IsWindow(dead); }, 0},
        {"SendMessage", [&] { return SendMessage(dead, WM_USER, 0, 0); }, DWORD(ERROR_INVALID_WINDOW_HANDLE)},
        {"PostMessage", [&] { return PostMessage(dead, WM_USER, 0, 0); }, DWORD(ERROR_INVALID_WINDOW_HANDLE)},
        {"DestroyWindow", [&] { return DestroyWindow(dead); }, DWORD(ERROR_INVALID_WINDOW_HANDLE)},
        {"GetWindowText", [&] { return GetWindowText(dead, text, sizeof text); }, DWORD(ERROR_INVALID_WINDOW_HANDLE)},
        {"GetWindowRect", [&] { return GetWindowRect(dead, &r); }, DWORD(ERROR_INVALID_WINDOW_HANDLE)},
        {"SetTimer", [&] { return intptr_t(SetTimer(dead, 1, 10, nullptr)); }, DWORD(ERROR_INVALID_WINDOW_HANDLE)},
        {"ShowWindow", [&] { return ShowWindow(dead, SW_SHOW); }, DWORD(ERROR_INVALID_WINDOW_HANDLE)},
        {"RegisterClass twice, names ignoring case", [&] { return RegisterClass(&again); },
         DWORD(ERROR_CLASS_ALREADY_EXISTS)},
        {"CreateWindow of no class",
         [] { return intptr_t(CreateWindow("Nothing", "", 0, 0, 0, 1, 1, 0, 0, 0, nullptr)); },
         DWORD(ERROR_CANNOT_FIND_WND_CLASS)},
        {"KillTimer of none", [] { return KillTimer(0, 99); }, 0},
    };
    for (const Case& c : cases) {
        // Clearing the last error first shows that each failing call set it itself. Every call
        // must return 0, and the error is checked only where one is listed.
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what;
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error) << c.what;
        }
    }
    // The failed GetWindowText still empties the buffer it was given.
    EXPECT_EQ(text[0], '\0');
}

TEST_F(DesktopTest, DestroyingTakesOwnedWindowsAndChildrenInWindowsOrder)
{
    const HWND parent = HostWindow("parent", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    const HWND child = HostWindow("child", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, parent);
    const HWND owned = HostWindow("owned", WS_POPUP, {0, 0, 10, 10}, parent);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetParent(owned), parent) << "a top-level window's parent is its owner";
    EXPECT_EQ(GetWindow(parent, GW_CHILD), child);
    hostSeen.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    std::erase_if(hostSeen, [](const std::string& s) { return s.find("DESTROY") == std::string::npos; });
    // The owned window goes first, with both its messages. The parent gets WM_DESTROY before its
    // child does, and the parent's WM_NCDESTROY comes last.
    const std::vector<std::string> expected = {"owned WM_DESTROY",  "owned WM_NCDESTROY", "parent WM_DESTROY",
                                               "child WM_DESTROY",  "child WM_NCDESTROY", "parent WM_NCDESTROY"};
    EXPECT_EQ(hostSeen, expected);
    for (HWND w : {parent, child, owned})
        EXPECT_FALSE(IsWindow(w));
}

TEST_F(DesktopTest, PlacementGivesTheRestoredRectangleAlsoThroughTheParent)
{
    const RECT normal{10, 20, 110, 220}, inner{5, 5, 45, 35};
    const HWND top = HostWindow("top", WS_OVERLAPPED | WS_VISIBLE, normal);
    const HWND parent = HostWindow("parent", WS_POPUP | WS_VISIBLE, {100, 100, 300, 300});
    const HWND child = HostWindow("child", WS_CHILD | WS_VISIBLE, inner, parent);
    struct Case {
        int command;
        bool iconic, zoomed;
    } const cases[] = {
        {SW_SHOWMAXIMIZED, false, true}, {SW_MINIMIZE, true, false}, {SW_SHOWMAXIMIZED, false, true},
        {SW_RESTORE, false, false},      {SW_SHOWMINIMIZED, true, false},
    };
    // Through maximise, minimise and restore, the normal rectangle stays the one each window was
    // made with; for the child, it is in its parent's client coordinates.
    for (const Case& c : cases)
        for (const auto& [window, rect] : {std::pair{top, normal}, std::pair{child, inner}}) {
            ShowWindow(window, c.command);
            EXPECT_EQ(bool(IsIconic(window)), c.iconic) << c.command;
            EXPECT_EQ(bool(IsZoomed(window)), c.zoomed) << c.command;
            WINDOWPLACEMENT placement{};
            ASSERT_TRUE(GetWindowPlacement(window, &placement));
            EXPECT_EQ(placement.rcNormalPosition, rect) << c.command;
        }
    RECT now{};
    ShowWindow(top, SW_SHOWMAXIMIZED);
    GetWindowRect(top, &now);
    // A maximised window fills the default 640x480 screen.
    EXPECT_EQ(now, (RECT{0, 0, 640, 480}));
    ShowWindow(top, SW_MINIMIZE);
    GetWindowRect(top, &now);
    EXPECT_LT(now.right, 0) << "a minimised top-level window is off the screen";
    WINDOWPLACEMENT placement{};
    GetWindowPlacement(child, &placement);
    POINT corner{placement.rcNormalPosition.left, placement.rcNormalPosition.top};
    ClientToScreen(GetParent(child), &corner);
    // The child's normal corner, 5,5 in a parent at 100,100, lands at 105,105 on the screen.
    EXPECT_EQ(corner, (POINT{105, 105}));
}

TEST_F(DesktopTest, ActivationRecordsAClickAltTabAndAProgramsCall)
{
    // A covers 0-100 across and B covers 200-300, so a click at 50,50 hits A.
    ASSERT_EQ(Start("TESTPROG window:A@0,0,100,100 messages"), 0u);
    ASSERT_EQ(Start("TESTPROG window:B@200,0,100,100 messages"), 0u);
    RunUntilIdle();
    const HWND a = FindWindow("A", nullptr), b = FindWindow("B", nullptr);
    ASSERT_EQ(GetForegroundWindow(), b) << "shown last";
    struct Step {
        const char* what;
        std::function<void()> act;
        HWND active;
        ActivationKind kind;
    } const steps[] = {
        {"click on A", [] { ClickAt(50, 50); }, a, ActivationKind::Click},
        {"Alt+Tab", [] { PressKey(VK_TAB, kWithAlt); }, b, ActivationKind::AltTab},
        {"Alt+Tab back", [] { PressKey(VK_TAB, kWithAlt); }, a, ActivationKind::AltTab},
        {"a program's call",
         [] {
             ASSERT_EQ(Start("TESTPROG foreground:B"), 0u);
             RunUntilIdle();
         },
         b, ActivationKind::Program},
    };
    for (const Step& s : steps) {
        const size_t before = Activations().size();
        s.act();
        // Each step must add exactly one activation, of the expected window and kind, and must
        // make that window the foreground window.
        ASSERT_EQ(Activations().size(), before + 1) << s.what;
        EXPECT_EQ(Activations().back().window, s.active) << s.what;
        EXPECT_EQ(Activations().back().kind, s.kind) << s.what << ": " << ActivationKindName(Activations().back().kind);
        EXPECT_EQ(GetForegroundWindow(), s.active) << s.what;
    }
    // Only the click reaches A as a button down; its wParam 1 is the left-button flag.
    EXPECT_EQ(Lines("A got WM_LBUTTONDOWN"), std::vector<std::string>{"#1 A got WM_LBUTTONDOWN 1"});
}

TEST_F(DesktopTest, KeysGoToTheFocusWindowAndAsyncStateSeesCtrl)
{
    ASSERT_EQ(Start("TESTPROG window:K messages"), 0u);
    RunUntilIdle();
    PressKey('A', kWithCtrl);
    PressKey('A');
    // Ctrl+A gives the Ctrl key down (17), then A's down (65) with Ctrl still seen as held, then
    // character 1. Plain A gives its down with Ctrl up, then character 97, a lowercase a.
    const std::vector<std::string> expected = {
        "#1 K got WM_KEYDOWN 17 ctrl held", "#1 K got WM_KEYDOWN 65 ctrl held", "#1 K got WM_CHAR 1",
        "#1 K got WM_KEYDOWN 65 ctrl up",   "#1 K got WM_CHAR 97",
    };
    EXPECT_EQ(Lines(" got WM_"), expected);
    // PressKey leaves Ctrl released, while HoldKey keeps it down, with the high bit set, until it
    // is released.
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
    HoldKey(VK_CONTROL, true);
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0x8000);
    HoldKey(VK_CONTROL, false);
}

TEST_F(DesktopTest, LastActivePopupEnablingCaptureAndPainting)
{
    const HWND owner = HostWindow("owner", WS_OVERLAPPED | WS_VISIBLE, {0, 0, 100, 100});
    const HWND popup = HostWindow("popup", WS_POPUP, {10, 10, 50, 50}, owner);
    // With no popup shown, the owner is its own last active popup; destroying the popup returns
    // this to the owner.
    EXPECT_EQ(GetLastActivePopup(owner), owner);
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(GetLastActivePopup(owner), popup);
    EXPECT_EQ(GetForegroundWindow(), popup);
    SetForegroundWindow(owner);
    EXPECT_EQ(GetLastActivePopup(owner), popup) << "still the last one active";
    DestroyWindow(popup);
    EXPECT_EQ(GetLastActivePopup(owner), owner);

    // EnableWindow returns nonzero when the window was disabled before the call.
    EXPECT_EQ(EnableWindow(owner, 0), 0) << "was enabled";
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_EQ(SetFocus(owner), 0u) << "a disabled window takes no focus";
    hostSeen.clear();
    ClickAt(20, 20);
    EXPECT_TRUE(hostSeen.empty()) << "a disabled window takes no clicks";
    EXPECT_NE(EnableWindow(owner, 1), 0) << "was disabled";

    const HWND other = HostWindow("other", WS_POPUP | WS_VISIBLE, {300, 300, 400, 400});
    EXPECT_EQ(SetCapture(owner), 0u);
    // The click falls on other, which spans 300-400, yet with owner holding capture the move, down
    // and up messages all go to owner.
    ClickAt(350, 350);
    MSG msg{};
    std::vector<std::pair<HWND, UINT>> got;
    while (PeekMessage(&msg, 0, WM_MOUSEMOVE, WM_LBUTTONUP, PM_REMOVE))
        got.push_back({msg.hwnd, msg.message});
    EXPECT_EQ(got, (std::vector<std::pair<HWND, UINT>>{
                       {owner, WM_MOUSEMOVE}, {owner, WM_LBUTTONDOWN}, {owner, WM_LBUTTONUP}}))
        << "the capture window gets the mouse wherever it is";
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), 0u);

    // Both Host windows share one class, so a change made through other shows through owner; the
    // old value is then put back.
    const HBRUSH old = SetClassLong(other, GCL_HBRBACKGROUND, 6);
    EXPECT_EQ(GetClassLong(owner, GCL_HBRBACKGROUND), 6u) << "the class is shared by its windows";
    SetClassLong(other, GCL_HBRBACKGROUND, LONG(old));
    hostSeen.clear();
    InvalidateRect(other, nullptr, 1);
    // The second UpdateWindow finds nothing invalid and sends no second paint.
    EXPECT_TRUE(UpdateWindow(other));
    EXPECT_TRUE(UpdateWindow(other));
    EXPECT_EQ(hostSeen, std::vector<std::string>{"other WM_PAINT"}) << "painted once, then valid";
    EXPECT_FALSE(PeekMessage(&msg, other, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(DesktopTest, BroadcastReachesEveryTopLevelWindow)
{
    ASSERT_EQ(Start("TESTPROG window:A messages"), 0u);
    ASSERT_EQ(Start("TESTPROG hidden:B messages"), 0u);
    RunUntilIdle();
    // B's hidden window still gets the broadcast, so two lines are recorded.
    SendMessage(HWND_BROADCAST, WM_DISPLAYCHANGE, 16, MAKELPARAM(800, 600));
    EXPECT_EQ(Lines("got WM_DISPLAYCHANGE").size(), 2u);
}

TEST_F(DesktopTest, CursorsAndMetrics)
{
    const HCURSOR wait = LoadCursor(0, IDC_WAIT);
    // A standard cursor has one handle, so loading it twice gives the same one. SetCursor returns
    // the previous cursor, 0 here, and the change is recorded under #0.
    EXPECT_EQ(LoadCursor(0, IDC_WAIT), wait) << "one handle a standard cursor";
    EXPECT_EQ(SetCursor(wait), 0u);
    EXPECT_EQ(CursorName(CurrentCursor()), "wait");
    EXPECT_EQ(Lines("cursor wait"), std::vector<std::string>{"#0 cursor wait"});
    const HCURSOR copy = CopyCursor(wait);
    EXPECT_TRUE(SetSystemCursor(copy, OCR_NORMAL));
    EXPECT_EQ(SystemArrowName(), "wait");
    // SetSystemCursor took the copy, so the copy cannot be set again.
    EXPECT_FALSE(SetSystemCursor(copy, OCR_NORMAL)) << "the copy was used up";
    EXPECT_TRUE(SetSystemCursor(CopyCursor(LoadCursor(0, IDC_ARROW)), OCR_NORMAL));
    EXPECT_EQ(SystemArrowName(), "arrow");

    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    SetScreenSize(800, 600);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
    SimulatedMachine japanese = kDefaultMachine;
    japanese.languageId = 0x0411;
    SetSimulatedMachine(japanese);
    // A language id of 0x0411 turns the double-byte metric on; TearDown resets the machine.
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 1);
}

TEST_F(DesktopTest, WalkingTheTopLevelWindowsAndListingThem)
{
    ASSERT_EQ(Start("TESTPROG window:WindowsScreenSaverClass@0,0,640,480 messages"), 0u);
    ASSERT_EQ(Start("TESTPROG window:Indicator@560,450,80,30 child:Inner@1,2,3,4 messages"), 0u);
    RunUntilIdle();
    std::vector<std::string> classes;
    // The walk meets top-level windows newest first and skips the child Inner, so only two classes
    // come back.
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        char name[64];
        GetClassName(w, name, sizeof name);
        classes.push_back(name);
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"Indicator", "WindowsScreenSaverClass"}));
    std::ostringstream list;
    ListWindows(list);
    const HWND indicator = FindWindow("Indicator", nullptr);
    char expected[200];
    // The child is indented and given in screen terms: 1,2 within Indicator at 560,450 gives
    // 561,452, and its size 3x4 gives 564,456.
    std::snprintf(expected, sizeof expected,
                  "0x%04X \"Indicator\" \"Indicator\" (560,450)-(640,480) visible #2 C:\\WINDOWS\\TESTPROG.EXE\n"
                  "  0x%04X \"Inner\" \"Inner\" (561,452)-(564,456) visible #2 C:\\WINDOWS\\TESTPROG.EXE\n",
                  indicator, GetWindow(indicator, GW_CHILD));
    // Only the start of the list is compared, so any windows listed after these do not matter.
    EXPECT_EQ(list.str().substr(0, std::strlen(expected)), expected);
}

} // namespace
} // namespace win32
