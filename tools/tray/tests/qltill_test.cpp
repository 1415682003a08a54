// The tray tool in an installed root, as the user meets it: clicks on its icon under the virtual
// clock, its menus as shown, the display's mode, the registry, the boxes it asks and the
// programs it starts (the record).
#include "tools/tray/qltill.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "platform/win32/dialog_user.h"
#include "platform/win32/ansi.h"
#include "platform/win32/ddraw_app.h"
#include "platform/win32/display.h"
#include "platform/win32/files.h"
#include "platform/win32/menu.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/propsheet.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/registry.h"
#include "platform/win32/scheduler.h"
#include "platform/win32/testprog.h"
#include "platform/win32/tests/boxes_fail_tests.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/tray.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "sim/tests/root_reset.h"
#include "sim/tests/winroot_command.h"
#include "platform/picture/png.h"

namespace {

using namespace win32;
namespace fs = std::filesystem;

constexpr const char* kTool = "C:\\QL\\QLTILL.EXE";
constexpr const char* kTillardKey = "SOFTWARE\\TORVANE\\Quillon\\Tillard";
// The exact text AnswerMessageBox waits for when a depth change needs Windows to restart.
constexpr const char* kRestartQuestion = "You must restart your computer before the new settings will take effect.\n"
                                         "Do you want to restart your computer now?";
// The box text that follows a refresh-rate confirmation left to run out.
constexpr const char* kRestored = "Tillard has restored your original refresh rate";

class TillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-qltill");
        // With the virtual clock reset to 0, RunFor moves time only as far as each test asks, so
        // the menu delays are measured exactly.
        TheClock().SetMode(Clock::Mode::Virtual);
        TheClock().Reset(0);
        SetPreemptionCalls(kDefaultPreemptionCalls);
    }
    void TearDown() override
    {
        // Leaves no root, program, shown menu or tray icon behind for the next test.
        sim::testing::ForgetRootAndPrograms(dir_);
        ResetMenus();
        ResetTray();
    }

    // A fresh root with the product installed, Windows started at 640x480 with 256 colours.
    void NewRoot(Language language = Language::English)
    {
        detail::ResetPrograms();
        ResetMenus();
        ResetTray();
        SetWindowsRoot({});
        sim::NewRootOptions options;
        options.language = language;
        // Each call makes a new folder, root1, root2 and so on, so a test can start over more than
        // once; the script test relies on its single call making root1.
        ASSERT_EQ(sim::CreateRoot(dir_ / ("root" + std::to_string(++roots_)), options), "");
        ASSERT_EQ(sim::InstallProduct(), "");
        // Without the tab launcher, whatever the build carries.
        DeleteFile("C:\\QL\\QLTABGO.EXE");
        ASSERT_TRUE(InstallTestProgram());
        StartWindowsDisplay();
        // Every test starts from this mode, which the expected menus and tips assume.
        ASSERT_TRUE(SetScreenMode({640, 480, 8, 0}));
    }

    // Tests set options before StartTool, so the tool starts with them.
    static void Option(const char* name, const char* value) { QlsPutString(kTillardKey, name, value); }
    static std::string OptionNow(const char* name)
    {
        char text[QLS_STRING_SIZE] = "";
        QlsGetRootString(HKEY_LOCAL_MACHINE, kTillardKey, name, "<none>", text);
        return text;
    }
    static std::string WindowsSetting(const char* name)
    {
        char text[QLS_STRING_SIZE] = "";
        // Windows' stored display settings; the depth tests read BitsPerPixel here to see what
        // would take effect at the next start.
        QlsGetRootString(HKEY_CURRENT_CONFIG, "Display\\Settings", name, "<none>", text);
        return text;
    }

    static DWORD Start(const char* commandLine)
    {
        std::string line = commandLine;
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        EXPECT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup, &info))
            << LastStartFailure();
        // Only the process handle is needed, for its exit code.
        CloseHandle(info.hThread);
        // A program still running afterwards reports STILL_ACTIVE; one that ended reports its exit
        // code.
        RunUntilIdle();
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        return code;
    }
    // The tool must still be running after it starts.
    static void StartTool() { EXPECT_EQ(Start(kTool), STILL_ACTIVE); }

    static std::string Tip()
    {
        for (const TrayIcon& icon : TrayIcons())
            if (icon.id == QLTILL_TRAY_ICON)
                return icon.tip;
        return "<no icon>";
    }
    // Counts the lines of the program record that contain text, each line at most once.
    static size_t Lines(const std::string& text)
    {
        size_t n = 0;
        for (const std::string& line : ProcessRecord())
            n += line.find(text) != std::string::npos;
        return n;
    }
    static size_t BootStarts() { return Lines("start \"C:\\QL\\QLBOOT.EXE\""); }

    // A left click, then the mode menu once it shows.
    static const ShownMenu& OpenModeMenu()
    {
        EXPECT_EQ(UserTrayClick(TrayClick::Left, QLTILL_TRAY_ICON), "");
        // A single click's menu waits out QLTILL_CLICK_MS so that a double click can still come;
        // 10 ms more lets the menu show.
        RunFor(QLTILL_CLICK_MS + 10);
        EXPECT_FALSE(MenusShown().empty());
        return MenusShown().back();
    }
    static void ChooseMode(const char* text)
    {
        OpenModeMenu();
        EXPECT_EQ(UserMenuChoice(text), "");
        // Time for the mode change and what follows it to finish.
        RunFor(100);
    }
    static void ChooseFromContextMenu(const char* text)
    {
        EXPECT_EQ(UserTrayClick(TrayClick::Right, QLTILL_TRAY_ICON), "");
        RunFor(QLTILL_CONTEXT_MS + 10);
        EXPECT_EQ(UserMenuChoice(text), "");
        RunFor(100);
    }

    fs::path dir_;
    int roots_ = 0;
};

// The window stays hidden; the user meets the tool through its one tray icon, whose tip is the
// current mode's menu text.
TEST_F(TillTest, StartsHiddenWithItsTrayIconNamingTheMode)
{
    NewRoot();
    StartTool();
    const HWND tool = FindWindow(QLTILL_CLASS, QLTILL_CLASS);
    ASSERT_NE(tool, 0u);
    EXPECT_FALSE(IsWindowVisible(tool));
    EXPECT_EQ(GetClassLong(tool, GCL_STYLE), 3u);
    const std::vector<TrayIcon> icons = TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].window, tool);
    EXPECT_EQ(icons[0].id, 103u);
    EXPECT_EQ(icons[0].callback, 1124u);
    EXPECT_EQ(icons[0].tip, " 640x 480 256 Color");
}

TEST_F(TillTest, LeftClickShowsTheModeMenuAfterTheDoubleClickTime)
{
    NewRoot();
    StartTool();
    ASSERT_EQ(UserTrayClick(TrayClick::Left, QLTILL_TRAY_ICON), "");
    // The click's messages take the program a few milliseconds of the clock.
    RunFor(QLTILL_CLICK_MS - 10);
    EXPECT_TRUE(MenusShown().empty());
    // Just past the delay the menu is up, aligned to the right.
    RunFor(20);
    ASSERT_EQ(MenusShown().size(), 1u);
    const ShownMenu& menu = MenusShown().back();
    EXPECT_EQ(menu.flags, TPM_RIGHTALIGN | TPM_RIGHTBUTTON);
    const std::string items = DescribeMenu(menu.items);
    EXPECT_NE(items.find("[x]  640x 480 256 Color 1324\n"), std::string::npos) << items;
    // Six 256-colour modes take ids 1324 to 1329, then comes the separator before the first 16-bit
    // mode.
    EXPECT_NE(items.find("1600x1200 256 Color 1329\n---\n 640x 480 High Color (16 bit) 1330\n"), std::string::npos)
        << items;
    // The refresh-rate popup is off by default.
    EXPECT_EQ(items.find("Refresh rate"), std::string::npos) << items;
    EXPECT_EQ(GetForegroundWindow(), FindWindow(QLTILL_CLASS, nullptr));
    ASSERT_EQ(UserMenuChoice("dismiss"), "");
}

TEST_F(TillTest, DoubleClickOpensDisplayPropertiesAndNoMenu)
{
    struct Case {
        const char* name;
        bool tabLauncher;
        const char* started;
    };
    // In neither case may a menu appear.
    const Case cases[] = {
        {"without the tab launcher: the Settings page of Display Properties", false, "start \"control desk.cpl,,3\""},
        {"with the tab launcher installed: the launcher", true, "start \"C:\\QL\\QLTABGO.EXE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewRoot();
        if (c.tabLauncher) {
            ASSERT_TRUE(InstallTestProgram("C:\\QL\\QLTABGO.EXE"));
        }
        StartTool();
        ASSERT_EQ(UserTrayClick(TrayClick::Double, QLTILL_TRAY_ICON), "");
        RunFor(1000);
        EXPECT_EQ(Lines(c.started), 1u);
        EXPECT_TRUE(MenusShown().empty());
        // Display Properties is closed as a user would, so that its extensions let go.
        if (!c.tabLauncher) {
            ASSERT_TRUE(UserCloseSheet(false));
            RunFor(1000);
        }
    }
}

TEST_F(TillTest, RightClickShowsTheContextMenuAfter100Ms)
{
    NewRoot();
    StartTool();
    ASSERT_EQ(UserTrayClick(TrayClick::Right, QLTILL_TRAY_ICON), "");
    RunFor(QLTILL_CONTEXT_MS - 10);
    EXPECT_TRUE(MenusShown().empty());
    RunFor(20);
    ASSERT_EQ(MenusShown().size(), 1u);
    // The same ids and order as the menu script: 40002, 40008, 40004, 40006.
    EXPECT_EQ(DescribeMenu(MenusShown().back().items), "&Properties for Display* 40002\n"
                                                        "Setup &Option 40008\n"
                                                        "&About Tillard 40004\n"
                                                        "---\n"
                                                        "&Exit Tillard 40006\n");
    ASSERT_EQ(UserMenuChoice("dismiss"), "");
}

TEST_F(TillTest, JapaneseMenusOnAJapaneseWindows)
{
    NewRoot(Language::Japanese);
    StartTool();
    const std::string modes = DescribeMenu(OpenModeMenu().items);
    // Expected texts are converted to ANSI, as the tool's menu texts are.
    EXPECT_NE(modes.find(*Utf8ToAnsi("[x]  640x 480 256 色 1324\n")), std::string::npos) << modes;
    ASSERT_EQ(UserMenuChoice("dismiss"), "");
    ASSERT_EQ(UserTrayClick(TrayClick::Right, QLTILL_TRAY_ICON), "");
    RunFor(QLTILL_CONTEXT_MS + 10);
    const std::string context = DescribeMenu(MenusShown().back().items);
    EXPECT_NE(context.find(*Utf8ToAnsi("画面のプロパティ(&P)* 40002\n")), std::string::npos) << context;
    ASSERT_EQ(UserMenuChoice("dismiss"), "");
}

TEST_F(TillTest, AModeListOverTheLimitBuildsNoModeTable)
{
    NewRoot();
    // 40 small resolutions more, each with every depth and rate: over 512 entries.
    std::string extra;
    // Widths 320 to 632 in steps of 8.
    for (int i = 0; i < 40; ++i)
        extra += (i ? "," : "") + std::to_string(320 + 8 * i) + "x240";
    ASSERT_EQ(SetDisplaySwitch("modes", extra), "");
    StartTool();
    // With the list over the limit, the mode menu opens with no items and the tip falls back to
    // the tool's name.
    EXPECT_TRUE(OpenModeMenu().items.empty());
    ASSERT_EQ(UserMenuChoice("dismiss"), "");
    EXPECT_EQ(Tip(), "Tillard");
}

TEST_F(TillTest, TheCurrentModeDoesNothingAndTheSameDepthChangesAtOnce)
{
    NewRoot();
    // DirectDraw would fail at once: a change that needed it would ask.
    ASSERT_EQ(SetDisplaySwitch("ddraw-fail", "create"), "");
    StartTool();
    // Choosing the mode already on screen starts nothing.
    ChooseMode(" 640x 480 256 Color");
    EXPECT_EQ(BootStarts(), 0u);
    EXPECT_EQ(CurrentScreenMode().width, 640u);

    // Same depth, new size: applied at once with no question, although DirectDraw would fail, and
    // the new resolution is stored for Windows.
    ChooseMode(" 800x 600 256 Color");
    EXPECT_EQ(CurrentScreenMode().width, 800u);
    EXPECT_EQ(CurrentScreenMode().bitsPerPixel, 8u);
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_EQ(BootStarts(), 1u);
    EXPECT_EQ(Tip(), " 800x 600 256 Color");
    EXPECT_EQ(WindowsSetting("Resolution"), "800,600");
}

TEST_F(TillTest, DepthChangeWithRestartAsked)
{
    struct Case {
        const char* answer;
        bool restart;
        const char* storedDepth;
    };
    // OK records the restart and stores 16; Cancel stores nothing new, so 8 stays.
    for (const Case& c : {Case{"OK", true, "16"}, Case{"Cancel", false, "8"}}) {
        SCOPED_TRACE(c.answer);
        NewRoot();
        StartTool();
        AnswerMessageBox(kRestartQuestion, MessageBoxButtonByName(c.answer));
        ChooseMode(" 640x 480 High Color (16 bit)");
        ASSERT_EQ(MessageBoxesShown().size(), 1u);
        EXPECT_EQ(MessageBoxesShown()[0].caption, "Tillard - System Settings Change");
        EXPECT_EQ(MessageBoxesShown()[0].icon, MB_ICONQUESTION);
        EXPECT_EQ(MessageBoxesShown()[0].buttons, MB_OKCANCEL);
        EXPECT_EQ(Lines(kQlbrg16RestartNote), c.restart ? 1u : 0u);
        EXPECT_EQ(WindowsSetting("BitsPerPixel"), c.storedDepth);
        // Windows changes depth only at its next start.
        EXPECT_EQ(CurrentScreenMode().bitsPerPixel, 8u);
        // The restart path has no wallpaper step, unlike the change through DirectDraw.
        EXPECT_EQ(Lines("wallpaper"), 0u);
        ResetMessageBoxes();
    }
}

TEST_F(TillTest, DepthChangeOnTheFlyThroughDirectDraw)
{
    NewRoot();
    // With restarting turned off, the depth changes at once through DirectDraw.
    Option("Restart BPP", "off");
    StartTool();
    ChooseMode(" 640x 480 High Color (16 bit)");
    EXPECT_TRUE(MessageBoxesShown().empty());
    EXPECT_EQ(CurrentScreenMode().bitsPerPixel, 16u);
    EXPECT_EQ(WindowsSetting("BitsPerPixel"), "16");
    // The wallpaper is redone once after the depth changes.
    EXPECT_EQ(Lines("wallpaper"), 1u);
    EXPECT_GE(BootStarts(), 1u);
    EXPECT_EQ(Tip(), " 640x 480 High Color (16 bit)");
    // Every DirectDraw object is released once the change is done.
    EXPECT_EQ(LiveDirectDrawObjects(), 0u);
}

TEST_F(TillTest, AFailingDirectDrawStepLeadsToTheQuestion)
{
    // A failure at any of the four steps falls back to the restart question. Cancelling it leaves
    // both the screen's and the stored depth at 8, with no DirectDraw object alive.
    for (const char* step : {"create", "query", "cooperative", "mode"}) {
        SCOPED_TRACE(step);
        NewRoot();
        Option("Restart BPP", "off");
        ASSERT_EQ(SetDisplaySwitch("ddraw-fail", step), "");
        StartTool();
        AnswerMessageBox(kRestartQuestion, IDCANCEL);
        ChooseMode(" 640x 480 High Color (16 bit)");
        EXPECT_EQ(MessageBoxesShown().size(), 1u);
        EXPECT_EQ(CurrentScreenMode().bitsPerPixel, 8u);
        EXPECT_EQ(WindowsSetting("BitsPerPixel"), "8");
        EXPECT_EQ(LiveDirectDrawObjects(), 0u);
        ResetMessageBoxes();
    }
}

class TillRefreshTest : public TillTest {
protected:
    void SetUp() override
    {
        TillTest::SetUp();
        NewRoot();
        // The refresh option is on before the tool starts, so its mode menu carries the rate
        // popup.
        Option("Refresh Rate", "on");
        StartTool();
        // The starting rate, which Cancel and the timeout must bring back.
        before_ = CurrentScreenMode().refreshRate;
    }
    // The mode menu's popup entry of that rate.
    static void ChooseRate(const char* text)
    {
        OpenModeMenu();
        ASSERT_EQ(UserMenuChoice(text), "");
        RunUntilIdle();
    }
    DWORD before_ = 0;
};

TEST_F(TillRefreshTest, OkKeepsTheRateAndCancelPutsItBack)
{
    const std::string items = DescribeMenu(OpenModeMenu().items);
    EXPECT_NE(items.find("> Refresh rate\n"), std::string::npos) << items;
    // 72 Hz is the popup's second entry; at the start the monitor's own entry is checked.
    EXPECT_NE(items.find("   72 Hz 1226\n"), std::string::npos) << items;
    EXPECT_NE(items.find("[x] Monitor Info ("), std::string::npos) << items;
    ASSERT_EQ(UserMenuChoice("dismiss"), "");

    ChooseRate(" 72 Hz");
    ASSERT_NE(FindWindow(nullptr, "Tillard Refresh Rate"), 0u);
    // The new rate is on while the confirmation dialog is open.
    EXPECT_EQ(CurrentScreenMode().refreshRate, 72u);
    ASSERT_TRUE(UserClickControl(IDCANCEL));
    EXPECT_EQ(CurrentScreenMode().refreshRate, before_);
    EXPECT_EQ(FindWindow(nullptr, "Tillard Refresh Rate"), 0u);

    ChooseRate(" 72 Hz");
    ASSERT_TRUE(UserClickControl(IDOK));
    // After OK, nothing is put back past the confirmation time and no box appears.
    RunFor(QLTILL_CONFIRM_MS + 1000);
    EXPECT_EQ(CurrentScreenMode().refreshRate, 72u);
    EXPECT_TRUE(MessageBoxesShown().empty());
    const std::string now = DescribeMenu(OpenModeMenu().items);
    // The menu now checks the kept rate.
    EXPECT_NE(now.find("[x]  72 Hz 1226\n"), std::string::npos) << now;
    ASSERT_EQ(UserMenuChoice("dismiss"), "");
}

TEST_F(TillRefreshTest, ATimeoutPutsTheRateBackThenSaysSo)
{
    ChooseRate(" 72 Hz");
    AnswerMessageBox(kRestored, IDOK);
    // Ten ms before the confirmation time the new rate is still on; ten ms after, it is back to
    // before_.
    RunFor(QLTILL_CONFIRM_MS - 10);
    EXPECT_EQ(CurrentScreenMode().refreshRate, 72u);
    RunFor(20);
    EXPECT_EQ(CurrentScreenMode().refreshRate, before_);
    EXPECT_TRUE(MessageBoxesShown().empty());
    // The box saying so comes only QLTILL_RESTORED_MS later.
    RunFor(QLTILL_RESTORED_MS);
    ASSERT_EQ(MessageBoxesShown().size(), 1u);
    EXPECT_EQ(MessageBoxesShown()[0].caption, "Tillard");
    EXPECT_EQ(MessageBoxesShown()[0].icon, MB_ICONINFORMATION);
}

TEST_F(TillRefreshTest, WithoutTheMonitorFunctionAWarning)
{
    // With this display switch set, a chosen rate brings a warning box and no confirmation dialog,
    // and the rate stays.
    ASSERT_EQ(SetDisplaySwitch("query-3000", "0"), "");
    AnswerMessageBox("The selected refresh rate is not supported.", IDOK);
    ChooseRate(" 72 Hz");
    ASSERT_EQ(MessageBoxesShown().size(), 1u);
    EXPECT_EQ(MessageBoxesShown()[0].icon, MB_ICONWARNING);
    EXPECT_EQ(CurrentScreenMode().refreshRate, before_);
    EXPECT_EQ(FindWindow(nullptr, "Tillard Refresh Rate"), 0u);
}

TEST_F(TillTest, OneInstanceAndNotBesideWindowsQuickRes)
{
    NewRoot();
    StartTool();
    // A second start ends with 0 and leaves the first one's single icon.
    EXPECT_EQ(Start(kTool), 0u);
    EXPECT_EQ(TrayIcons().size(), 1u);

    NewRoot();
    Option("Quick Res", "on");
    HKEY run{};
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", &run), ERROR_SUCCESS);
    const char quickRes[] = "RunDLL deskcp16.dll,QUICKRES_RUNDLLENTRY";
    RegSetValueEx(run, "Taskbar Display Controls", 0, REG_SZ, reinterpret_cast<const BYTE*>(quickRes), sizeof quickRes);
    RegCloseKey(run);
    // With the Quick Res option on and Windows' taskbar display controls listed to run, the tool
    // ends at once with no window or icon.
    EXPECT_EQ(Start(kTool), 0u);
    EXPECT_EQ(FindWindow(QLTILL_CLASS, nullptr), 0u);
    EXPECT_TRUE(TrayIcons().empty());
}

TEST_F(TillTest, OptionsAreStoredAndRebuildTheMenusOnce)
{
    NewRoot();
    StartTool();
    ChooseFromContextMenu("Setup &Option");
    const HWND options = FindWindow(nullptr, "Tillard Option");
    ASSERT_NE(options, 0u);
    // Asked again while open: still the one dialog.
    ChooseFromContextMenu("Setup &Option");
    // A second request brings the open dialog forward; no second dialog is made.
    EXPECT_EQ(GetForegroundWindow(), options);
    // Clicking turns the restart box off from its default, and UserCheck leaves the refresh box
    // checked.
    ASSERT_TRUE(UserClickControl(QLTILL_RESTART_BOX));
    ASSERT_TRUE(UserCheck(QLTILL_REFRESH_BOX));
    ASSERT_TRUE(UserClickControl(IDOK));
    EXPECT_EQ(FindWindow(nullptr, "Tillard Option"), 0u);
    EXPECT_EQ(OptionNow("Restart BPP"), "off");
    EXPECT_EQ(OptionNow("Refresh Rate"), "on");
    // The box left alone is stored as off.
    EXPECT_EQ(OptionNow("Quick Res"), "off");
    const std::string items = DescribeMenu(OpenModeMenu().items);
    // The new option shows in the rebuilt mode menu while the tool keeps running.
    EXPECT_NE(items.find("> Refresh rate\n"), std::string::npos) << items;
    ASSERT_EQ(UserMenuChoice("dismiss"), "");

    ChooseFromContextMenu("&About Tillard");
    const HWND about = FindWindow(nullptr, "About Tillard");
    ASSERT_NE(about, 0u);
    ChooseFromContextMenu("&About Tillard");
    ASSERT_TRUE(UserClickControl(IDOK));
    EXPECT_EQ(FindWindow(nullptr, "About Tillard"), 0u);
}

TEST_F(TillTest, ExitRemovesTheIconAndEnds)
{
    NewRoot();
    StartTool();
    ChooseFromContextMenu("&Exit Tillard");
    RunUntilIdle();
    EXPECT_TRUE(TrayIcons().empty());
    EXPECT_EQ(FindWindow(QLTILL_CLASS, nullptr), 0u);
    // The tool's process ends with exit code 0.
    EXPECT_EQ(Lines("end exit 0"), 1u);
}

TEST_F(TillTest, TheModeMenuPictureShowsTheCheckOnTheCurrentMode)
{
    NewRoot();
    // At 800x600 the current mode is the second item, so its tick lies in the second row.
    ASSERT_TRUE(SetScreenMode({800, 600, 8, 0}));
    StartTool();
    const ShownMenu& menu = OpenModeMenu();
    const picture::RgbImage shown = MenuPicture();
    ASSERT_GT(shown.width, 0u);
    // The frame is 3 pixels, items 18 high: the tick runs through (7, 8) of the second item's
    // row and nowhere in the first's.
    auto black = [&](int x, int y) {
        const uint8_t* p = shown.At(uint32_t(x), uint32_t(y));
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    ASSERT_GE(menu.items.size(), 2u);
    EXPECT_TRUE(menu.items[1].checked);
    EXPECT_TRUE(black(3 + 4, 3 + 18 + 8));
    EXPECT_FALSE(black(3 + 4, 3 + 8));
    ASSERT_EQ(UserMenuChoice("dismiss"), "");
}

TEST_F(TillTest, TheCommandRunsTheToolWithAScript)
{
    const auto help = sim::testing::RunCommand(QLTILL_EXE, "--help");
    EXPECT_EQ(help.exitCode, 0);
    // The help text must mention each of these codes.
    for (const char* code : {"64", "65", "66", "67"})
        EXPECT_NE(help.output.find(code), std::string::npos) << code << " in\n" << help.output;

    NewRoot();
    // The registry is written into the root's files, so the separately run command finds it there.
    ASSERT_TRUE(RegistrySaveToRoot());
    const fs::path root = dir_ / "root1";
    // This process lets go of the root before the command works on it.
    detail::ResetPrograms();
    SetWindowsRoot({});
    const fs::path script = dir_ / "tray.txt";
    // Opens the mode menu, saves its picture as modes.png, picks 800x600, then exits through the
    // context menu.
    std::ofstream(script) << "tray left\n"
                             "advance 500\n"
                             "snap-tray modes\n"
                             "menu \" 800x 600 256 Color\"\n"
                             "tray right\n"
                             "advance 100\n"
                             "menu \"&Exit Tillard\"\n";
    const auto run = sim::testing::RunCommand(QLTILL_EXE, "--root " + root.string() + " --script " + script.string() +
                                                              " --snap " + (dir_ / "out").string());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(picture::ReadPng((dir_ / "out" / "modes.png").string()));
    // The mode change persists in the root, as the separate display command reports.
    const std::string display = sim::testing::RunCommand(WINROOT_EXE, "display " + root.string()).output;
    EXPECT_NE(display.find("800x600x8"), std::string::npos) << display;
}

} // namespace
