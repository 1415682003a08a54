// The cursor tool as the boot initialiser starts it: "C:\QL\qlprik.exe" in an installed root,
// beside test programs whose windows the user and other programs activate. Judged by where the
// pointer goes (the record of its moves), the system arrow, the registry and the screen's
// picture. Expected points are worked out here from the rectangles written down.
#include "tools/cursor/qlprik.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <string>
#include <vector>

#include "control/report.h"
#include "control/settings.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/picture/png.h"
#include "platform/win32/files.h"
#include "platform/win32/hook.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/testprog.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/winroot_command.h"
#include "tools/cursor/tests/prik_testing.h"

namespace {

using namespace win32;
namespace fs = std::filesystem;

// The key under HKEY_LOCAL_MACHINE that holds the tool's settings; SetCursorSetting writes to it,
// and the first test reads "auto.pointer" back from it.
constexpr const char* kCursorKey = "SOFTWARE\\TORVANE\\Quillon\\Quill Cursor";
constexpr const char* kTool = "C:\\QL\\qlprik.exe";

// Each test gets its own fresh folder, under which NewRoot builds numbered roots, and the clock is
// put in virtual mode and set to 0, so the times in the process record count from the test's
// start.
class PrikTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-qlprik");
        TheClock().SetMode(Clock::Mode::Virtual);
        TheClock().Reset(0);
        SetPreemptionCalls(kDefaultPreemptionCalls);
    }
    void TearDown() override
    {
        // The programs and the root are dropped before the folder that holds the root is removed.
        Forget();
        TheClock().Reset(0);
        fs::remove_all(dir_);
    }
    // Clears the simulated programs and the Windows root; NewRoot calls it first, so a new root
    // never inherits the previous root's programs.
    void Forget()
    {
        detail::ResetPrograms();
        SetWindowsRoot({});
    }

    // A fresh root with the product installed, the test program in the Windows folder.
    void NewRoot(Language language = Language::English)
    {
        Forget();
        sim::NewRootOptions options;
        options.language = language;
        // roots_ is incremented before use, so the roots are named root1, root2 and so on; an
        // empty string means success. The command test depends on its only root being "root1".
        ASSERT_EQ(sim::CreateRoot(dir_ / ("root" + std::to_string(++roots_)), options), "");
        sim::RegisterRunnerImages();
        ASSERT_EQ(sim::InstallProduct(), "");
        ASSERT_TRUE(InstallTestProgram());
    }

    // Starts a command line as a process, closes both handles at once because nothing here waits
    // on the process, and then calls RunUntilIdle before returning, so checks made after Run see
    // the program's effects.
    static void Run(const std::string& commandLine)
    {
        // CreateProcess takes a writable command line, so the constant text is copied into a local
        // string first.
        std::string line = commandLine;
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
            << LastStartFailure();
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        RunUntilIdle();
    }
    static void StartTool() { Run(kTool); }

    // The pointer's current position; it stays {0,0} if GetCursorPos fails.
    static POINT Pointer()
    {
        POINT p{};
        GetCursorPos(&p);
        return p;
    }
    static void SetCursorSetting(const char* name, const char* value) { QlsPutString(kCursorKey, name, value); }

    // The record's lines from line `from` on that hold text, from the process on.
    static std::vector<std::string> LinesSince(size_t from, const std::string& text)
    {
        // Each matched line is cut at its first '#', which drops the leading time, so lines
        // compare as text such as "#2 end exit 0".
        std::vector<std::string> lines = prik_testing::RecordSince(from, text);
        for (std::string& line : lines)
            line = line.substr(line.find('#'));
        return lines;
    }
    // The line's time is its leading number; stoul stops at the first character that is not a
    // digit.
    static uint32_t TimeOf(const std::string& line) { return uint32_t(std::stoul(line)); }
    // The tool's window got this message (and wParam) so many times.
    static size_t Received(const char* message, WPARAM wParam)
    {
        // The search text names the tool's window as FindWindow finds it at the moment of the
        // call, so only messages to that window are counted; wParam is always printed as eight hex
        // digits.
        char text[64];
        std::snprintf(text, sizeof text, "0x%04X %s 0x%08X ", FindWindow(QLPRIK_CLASS, nullptr), message,
                      unsigned(wParam));
        // Counts over the whole message trace rather than from a mark, so the totals grow over a
        // test, as in the 5-then-6 timer checks.
        return size_t(std::count_if(MessageTrace().begin(), MessageTrace().end(),
                                    [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    fs::path dir_;
    int roots_ = 0;
};

// "auto.pointer" is set to off before the start, so the "on" read back afterwards must come from
// the tool. The registry text shows a string value with its quotes.
TEST_F(PrikTest, StartsOnceWithItsHiddenWindowAndTurnsTheAutoPointerOn)
{
    NewRoot();
    SetCursorSetting("auto.pointer", "off");
    StartTool();
    const HWND tool = FindWindow(QLPRIK_CLASS, nullptr);
    ASSERT_NE(tool, 0u);
    char title[32] = "";
    GetWindowText(tool, title, sizeof title);
    EXPECT_STREQ(title, "Priklet");
    EXPECT_FALSE(IsWindowVisible(tool));
    RECT r{};
    GetWindowRect(tool, &r);
    EXPECT_EQ(r.right - r.left, 0);
    EXPECT_EQ(r.bottom - r.top, 0);
    EXPECT_EQ(GetClassLong(tool, GCL_STYLE), 3u);
    EXPECT_TRUE(detail::HooksOfKind(WH_CBT));
    EXPECT_EQ(RegistryValueText(HKEY_LOCAL_MACHINE, kCursorKey, "auto.pointer").value_or("<none>"), "\"on\"");

    // The record's size is noted so that only the second start's lines are checked: process #2
    // ends with exit 0, and the window found is still the first tool's.
    const size_t from = ProcessRecord().size();
    StartTool();
    EXPECT_EQ(LinesSince(from, " end "), std::vector<std::string>{"#2 end exit 0"}) << "a second start ends at once";
    EXPECT_EQ(FindWindow(QLPRIK_CLASS, nullptr), tool);
}

// With the hook library deleted, the start fails, and the failure text must name the missing DLL.
TEST_F(PrikTest, NeedsTheHookLibrary)
{
    NewRoot();
    ASSERT_TRUE(DeleteFile("C:\\WINDOWS\\SYSTEM\\QLHOOKS.DLL"));
    std::string line = kTool;
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info));
    EXPECT_NE(LastStartFailure().find("QLHOOKS.DLL"), std::string::npos) << LastStartFailure();
}

TEST_F(PrikTest, KeyboardAndProgramActivationsMoveThePointerAClickDoesNot)
{
    NewRoot();
    StartTool();
    // A spans (0,0)-(200,100) and B spans (300,200)-(500,300); B's middle is (300+100, 200+50) =
    // (400,250), and A's is (100,50).
    Run("TESTPROG window:A@0,0,200,100 window:B@300,200,200,100 messages");
    EXPECT_EQ(Pointer(), (POINT{400, 250})) << "B showed last: the middle of its rectangle";

    // The pointer is first moved outside both windows, so a move to the target shows in its
    // position.
    MovePointer(600, 450);
    PressKey(VK_TAB, kWithAlt);
    EXPECT_EQ(Pointer(), (POINT{100, 50})) << "Alt+Tab to A";

    Run("TESTPROG foreground:B");
    EXPECT_EQ(Pointer(), (POINT{400, 250})) << "a program activates B";

    MovePointer(600, 450);
    PressKey(VK_TAB, kWithAlt);
    // Alt+Tab has just activated A; the click at (450,220) lies inside B and activates it, yet no
    // pointer line may follow.
    const size_t from = ProcessRecord().size();
    ClickAt(450, 220);
    RunFor(1000);
    EXPECT_EQ(Pointer(), (POINT{450, 220}));
    EXPECT_TRUE(LinesSince(from, " pointer ").empty()) << "the click on B moved nothing";

    // (150,80) lies inside A's (0,0)-(200,100), so switching to A leaves the pointer where it is.
    MovePointer(150, 80);
    PressKey(VK_TAB, kWithAlt);
    EXPECT_EQ(Pointer(), (POINT{150, 80})) << "already over A";
}

TEST_F(PrikTest, TargetPointOfEveryKindOfWindow)
{
    NewRoot();
    Run("TESTPROG window:N@100,100,200,100 window:Off@-100,-50,300,200 window:Edge@500,400,300,200 "
        "window:Right@700,500,100,100 window:Left@-300,-200,100,100 window:P@200,100,300,200 child:C@50,20,100,60 "
        "window:Q@500,350,300,200 child:D@50,20,100,60 messages");
    // PrikTargetPoint is given a 640x480 screen; every clipping in the table below is against this
    // rectangle.
    const RECT screen{0, 0, 640, 480};
    struct Case {
        const char* name;
        const char* className;
        // Off's visible part is (0,0)-(200,150), middle (100,75); Edge restored is
        // (500,400)-(800,600), clipped to (500,400)-(640,480), middle (570,440); C lies in P at
        // (250,120)-(350,180), middle (300,150).
        int show; // 0: as it is
        POINT pointer;
        bool moves;
        POINT target;
    } const cases[] = {
        {"a normal window: its middle", "N", 0, {0, 470}, true, {200, 150}},
        {"the pointer already over it", "N", 0, {290, 190}, false, {}},
        {"partly off-screen: the middle of what shows", "Off", 0, {600, 470}, true, {100, 75}},
        {"minimised: the restored rectangle clipped", "Edge", SW_MINIMIZE, {10, 470}, true, {570, 440}},
        // A maximised window covers the screen, so the pointer is always over it already.
        {"maximised: the pointer is over it", "Edge", SW_MAXIMIZE, {10, 470}, false, {}},
        // Wholly off the right and bottom: halfway from the near edge to the clipped far edge.
        {"wholly off, right and below", "Right", 0, {10, 10}, true, {(700 + 640) / 2, (500 + 480) / 2}},
        // Wholly off the left and top: half the far edge.
        {"wholly off, left and above", "Left", 0, {10, 10}, true, {-200 / 2, -100 / 2}},
        {"minimised, wholly off", "Right", SW_MINIMIZE, {10, 10}, true, {(700 + 640) / 2, (500 + 480) / 2}},
        {"a child: its rectangle on the screen", "C", 0, {10, 470}, true, {300, 150}},
        {"a maximised child: restored, placed through its parent", "C", SW_MAXIMIZE, {10, 470}, true, {300, 150}},
        // D sits at (550,370)-(650,430) on the screen: clipped to x 550..640.
        {"a maximised child: restored and clipped", "D", SW_MAXIMIZE, {10, 10}, true, {595, 400}},
        {"a minimised child: restored and clipped", "D", SW_MINIMIZE, {10, 10}, true, {595, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Children are recognised by a first letter of 'C' or 'D', which no top-level class name
        // in the table starts with; each is reached as the only child of its parent P or Q.
        const bool child = c.className[0] == 'C' || c.className[0] == 'D';
        const HWND window = child ? GetWindow(FindWindow(c.className[0] == 'C' ? "P" : "Q", nullptr), GW_CHILD)
                                  : FindWindow(c.className, nullptr);
        ASSERT_NE(window, 0u);
        if (c.show)
            ShowWindow(window, c.show);
        MovePointer(c.pointer.x, c.pointer.y);
        // The target starts at {-1,-1}, so a call that reports a move without writing the point
        // fails the comparison.
        POINT target{-1, -1};
        EXPECT_EQ(PrikTargetPoint(window, screen, &target), c.moves);
        if (c.moves) {
            EXPECT_EQ(target, c.target);
        }
        // Each window is restored after its case, so the next case sees the layout that TESTPROG
        // made.
        if (c.show)
            ShowWindow(window, SW_RESTORE);
    }
}

// H is activated while hidden, and the pointer has to stay put. With the retry period at 200 ms,
// 1100 ms holds five timer ticks, at 200, 400, 600, 800 and 1000 ms.
TEST_F(PrikTest, AHiddenTargetIsTriedEvery200MsUntilItShows)
{
    NewRoot();
    StartTool();
    MovePointer(600, 450);
    Run("TESTPROG hidden:H foreground:H messages");
    RunFor(1100);
    EXPECT_EQ(Pointer(), (POINT{600, 450}));
    EXPECT_EQ(Received("WM_TIMER", QLPRIK_RETRY_TIMER), 5u) << "every 200 ms";

    const size_t from = ProcessRecord().size();
    // SWP_NOACTIVATE shows H without a fresh activation, so the move to H's middle (100+100,
    // 100+50) = (200,150) must come from a retry tick that falls within one period of the show.
    SetWindowPos(FindWindow("H", nullptr), HWND_TOP, 100, 100, 200, 100, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    const uint32_t shown = TheClock().NowMillis();
    RunFor(1000);
    EXPECT_EQ(Pointer(), (POINT{200, 150}));
    const auto moves = prik_testing::RecordSince(from, " pointer ");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_GE(TimeOf(moves[0]), shown);
    EXPECT_LE(TimeOf(moves[0]), shown + QLPRIK_RETRY_MS);
    // Exactly one tick more than the five, so the timer ends with the move it made.
    EXPECT_EQ(Received("WM_TIMER", QLPRIK_RETRY_TIMER), 6u) << "the timer stopped once the pointer moved";
}

// The rules shown here are that the screen saver's class matches only in its exact case and that
// "Indicator" is skipped only on a Japanese system.
TEST_F(PrikTest, ScreenSaverAndIndicatorWindowsAreIgnored)
{
    struct Case {
        const char* name;
        Language language;
        const char* window; // TESTPROG steps making the activated window, before the tool starts
        const char* activate;
        bool moves;
    } const cases[] = {
        {"a screen saver", Language::English, "window:WindowsScreenSaverClass@0,0,300,200",
         "foreground:WindowsScreenSaverClass", false},
        {"a screen saver's class in other case", Language::English, "window:windowsscreensaverclass@0,0,300,200",
         "foreground:windowsscreensaverclass", true},
        {"the indicator on a Japanese system", Language::Japanese, "window:Indicator@100,100,100,50",
         "foreground:Indicator", false},
        {"an Indicator window on an English system", Language::English, "window:Indicator@100,100,100,50",
         "foreground:Indicator", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own root in the language of that case.
        NewRoot(c.language);
        Run(std::string("TESTPROG ") + c.window + " messages");
        // Other is made last, so the activation that follows switches from Other to the case's
        // window.
        Run("TESTPROG window:Other@300,300,100,100 messages");
        StartTool();
        // (630,470) lies outside every case's window and outside Other's (300,300)-(400,400), so
        // any move would leave a pointer line.
        MovePointer(630, 470);
        const size_t from = ProcessRecord().size();
        Run(std::string("TESTPROG ") + c.activate);
        RunFor(1000);
        EXPECT_EQ(LinesSince(from, " pointer ").size(), c.moves ? 1u : 0u);
    }
}

// Settings changed while the tool runs do not take effect until message 1025 (WM_USER+1) arrives.
// Before it, Alt+Tab to A jumps to A's middle (50,50) in a single line.
TEST_F(PrikTest, RereadsScrollAndDanganOn1025)
{
    NewRoot();
    SetCursorSetting("dangan", "off");
    StartTool();
    Run("TESTPROG window:A@0,0,100,100 window:B@500,0,100,100 messages");
    MovePointer(50, 450);
    SetCursorSetting("dangan", "ON");
    SetCursorSetting("scroll", "7");
    size_t from = ProcessRecord().size();
    PressKey(VK_TAB, kWithAlt);
    RunFor(1000);
    EXPECT_EQ(LinesSince(from, " pointer "), std::vector<std::string>{"#1 pointer 50,50"}) << "not re-read yet: a jump";

    Run("TESTPROG send:QLT:PRIKLET:1025");
    EXPECT_EQ(Received("WM_USER+1", 0), 1u);
    MovePointer(50, 450);
    from = ProcessRecord().size();
    PressKey(VK_TAB, kWithAlt);
    RunFor(1000);
    // The "#1 " prefix restricts the lines to the tool's own process, since the tool was the first
    // process started in this root.
    const auto path = prik_testing::RecordSince(from, "#1 pointer ");
    ASSERT_GT(path.size(), 2u) << "a flight";
    EXPECT_EQ(path.back().substr(path.back().find('#')), "#1 pointer 550,50");
    // 500 pixels at the fast speed that "scroll" 7 stands for: 200 ms, each step on the clock.
    const auto arrows = prik_testing::RecordSince(from, "system arrow");
    ASSERT_EQ(arrows.size(), 2u);
    // A flight sets the tool's cursor resource #103 at its start and brings the system arrow back
    // at its end; the gap between the two is the flight's length, up to one step late.
    EXPECT_NE(arrows[0].find("#1 system arrow #103 of C:\\QL\\qlprik.exe"), std::string::npos) << arrows[0];
    EXPECT_NE(arrows[1].find("#1 system arrow arrow"), std::string::npos) << arrows[1];
    EXPECT_GE(TimeOf(arrows[1]) - TimeOf(arrows[0]), 200u);
    EXPECT_LE(TimeOf(arrows[1]) - TimeOf(arrows[0]), 200u + QLPRIK_FLIGHT_STEP_MS);
}

// With "scroll" at 2, the flight to B's middle (550,430) is over within the 2000 ms. Alt+Tab then
// starts a flight back to A, and 200 ms into it the user moves the pointer.
TEST_F(PrikTest, TheUserTakingTheMouseEndsTheFlightThere)
{
    NewRoot();
    SetCursorSetting("dangan", "on");
    SetCursorSetting("scroll", "2");
    StartTool();
    Run("TESTPROG window:A@0,0,100,100 window:B@500,380,100,100 messages");
    RunFor(2000);
    ASSERT_EQ(Pointer(), (POINT{550, 430}));
    PressKey(VK_TAB, kWithAlt);
    RunFor(200);
    const size_t from = ProcessRecord().size();
    MovePointer(300, 100);
    RunFor(1000);
    EXPECT_EQ(Pointer(), (POINT{300, 100}));
    EXPECT_TRUE(LinesSince(from, " pointer ").empty());
    // The flight takes no further steps, and the only trace of it is the arrow being put back.
    EXPECT_EQ(LinesSince(from, "system arrow"), std::vector<std::string>{"#1 system arrow arrow"});
}

// Message 2 is WM_DESTROY. The same TESTPROG run then activates A, so the hook has to be gone by
// that activation and leave no line behind.
TEST_F(PrikTest, WMDestroyFromAnotherProgramEndsTheToolWithItsHookRemoved)
{
    NewRoot();
    StartTool();
    Run("TESTPROG window:A@0,0,100,100 messages");
    const size_t from = ProcessRecord().size();
    Run("TESTPROG send:QLT:PRIKLET:2 foreground:A");
    RunFor(1000);
    EXPECT_TRUE(LinesSince(from, "hook WH_CBT").empty()) << "the hook went before the next activation";
    EXPECT_EQ(LinesSince(from, "#1 end"), std::vector<std::string>{"#1 end exit 0"});
    EXPECT_FALSE(detail::HooksOfKind(WH_CBT));
    EXPECT_EQ(FindWindow(QLPRIK_CLASS, nullptr), 0u);
}

using prik_testing::CursorPixels;

// True when every pixel the cursor shows is exactly white or exactly black at its offset from the
// given point. Pixels that fall off the image are skipped, so a cursor lying wholly off the image,
// or one with no shown pixels, counts as shown.
bool ShowsCursorAt(const picture::RgbImage& image, const CursorPixels& cursor, POINT at)
{
    for (const CursorPixels::Pixel& p : cursor.shown) {
        const int x = at.x + p.dx, y = at.y + p.dy;
        if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height))
            continue;
        const uint8_t* rgb = image.At(uint32_t(x), uint32_t(y));
        const uint8_t want = p.white ? 255 : 0;
        if (rgb[0] != want || rgb[1] != want || rgb[2] != want)
            return false;
    }
    return true;
}

TEST_F(PrikTest, TheCommandRunsAFlightAndPicturesItMidway)
{
    // The help output must list each of the four exit codes.
    const auto help = sim::testing::RunCommand(QLPRIK_EXE, "--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* code : {"64", "65", "66", "67"})
        EXPECT_NE(help.output.find(code), std::string::npos) << code << " in\n" << help.output;

    NewRoot();
    SetCursorSetting("dangan", "on");
    SetCursorSetting("scroll", "2");
    // The settings are saved into the root's files, and Forget releases the root, so the separate
    // command run reads the root together with these settings.
    ASSERT_TRUE(RegistrySaveToRoot());
    const fs::path root = dir_ / "root1";
    Forget();
    const fs::path script = dir_ / "flight.txt";
    // From B's middle (520,380) back to A's (120,100): 400 across, 280 up at 800 pixels a
    // second, 500 ms with the up-left cursor.
    std::ofstream(script) << "start TESTPROG window:A@40,40,160,120 window:B@440,320,160,120 messages\n"
                             "wait-window B\n"
                             "advance 3000\n"
                             "key Alt+Tab\n"
                             "advance 250\n"
                             "snap-screen midway\n"
                             "advance 400\n";
    const auto run = sim::testing::RunCommand(QLPRIK_EXE, "--root " + root.string() + " --script " + script.string() +
                                                              " --snap " + (dir_ / "out").string() + " --for 6000");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string log = sim::testing::Winroot("log " + root.string()).output;
    std::vector<POINT> path;
    std::istringstream lines(log);
    bool flying = false;
    // Each start of a flight with cursor #109 clears the path, and the arrow's return stops the
    // collecting, so the path holds only the last flight's steps.
    for (std::string line; std::getline(lines, line);) {
        if (line.find("#1 system arrow #109 of C:\\QL\\qlprik.exe") != std::string::npos) {
            flying = true;
            path.clear();
        } else if (line.find("#1 system arrow arrow") != std::string::npos) {
            flying = false;
        } else if (const size_t at = line.find("#1 pointer "); flying && at != std::string::npos) {
            POINT p{};
            ASSERT_EQ(std::sscanf(line.c_str() + at, "#1 pointer %d,%d", &p.x, &p.y), 2) << line;
            path.push_back(p);
        }
    }
    ASSERT_GE(path.size(), 40u) << log;
    // The last step, at 490 ms, rounded toward the start; the flight ends on A's middle after it.
    EXPECT_EQ(path.back(), (POINT{520 - 400 * 490 / 500, 380 - 280 * 490 / 500}));
    EXPECT_NE(log.find("#1 pointer 120,100"), std::string::npos);

    const auto image = picture::ReadPng((dir_ / "out" / "midway.png").string());
    ASSERT_TRUE(image);
    // Resource 7 is decoded into the pixels it shows and its hot spot (2,2); a pixel's position is
    // the path point plus that pixel's offset.
    const CursorPixels upLeft = prik_testing::DecodeCursor(PrikCursorResources()[7].bytes);
    ASSERT_EQ(upLeft.hotSpot, (POINT{2, 2}));
    std::vector<POINT> shownAt;
    // Exactly one point of the flight may match the picture taken 250 ms in, and it has to lie
    // between A's and B's middles in x.
    for (const POINT& p : path)
        if (ShowsCursorAt(*image, upLeft, p))
            shownAt.push_back(p);
    ASSERT_EQ(shownAt.size(), 1u);
    EXPECT_GT(shownAt[0].x, 200) << "about half way";
    EXPECT_LT(shownAt[0].x, 440);
}

} // namespace
