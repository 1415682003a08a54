/*
 * Exercises the winroot run, log and images commands and the script steps, both through the
 * command line and by calling RunInRoot and PrintRecord directly. SetUp makes a default root below
 * a fresh folder and installs the test program as C:\WINDOWS\TESTPROG.EXE. TearDown forgets
 * programs, the clock, the root, the registry, machine facts and message boxes, then removes the
 * folder. The cases check each failure's exit code and error text. They then read the root's
 * record to check what programs did, that repeated runs give identical records and message traces,
 * and which pictures snap steps leave.
 */
#include "sim/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/picture/png.h"
#include "platform/win32/ansi.h"
#include "platform/win32/clock.h"
#include "platform/win32/desktop.h"
#include "platform/win32/image.h"
#include "platform/win32/outside.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/testprog.h"
#include "platform/win32/tests/test_folder.h"
#include "sim/tests/root_reset.h"
#include "sim/tests/winroot_command.h"
#include "platform/win32/controls_program.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/tray_program.h"
#include "platform/win32/desk_cpl.h"
#include "platform/win32/qlbrg16.h"
#include "platform/win32/tests/propsheet_ext.h"
#include "sim/rootimage.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

using testing::CommandRun;
using testing::Winroot;

// A library that always refuses to attach, and a program that links it.
win32::BOOL RefuseMain(win32::HINSTANCE, win32::DWORD reason, void*) { return reason != win32::DLL_PROCESS_ATTACH; }
// RefuseMain returns FALSE only for DLL_PROCESS_ATTACH, so every load of this image fails at
// attach time.
const win32::ModuleImage kRefusing = {"REFUSER.DLL", &RefuseMain, nullptr, {}, {}};
// Returns 1, but the test expects the run to end before the program starts, because its linked
// library refuses.
int LinkedMain(win32::HINSTANCE, win32::HINSTANCE, char*, int) { return 1; }
// The one name LINKER.EXE links, so starting it must attach REFUSER.DLL.
const char* const kLinks[] = {"REFUSER.DLL"};
const win32::ModuleImage kLinked = {"LINKER.EXE", nullptr, nullptr, {}, {}, &LinkedMain, kLinks};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // root_ is a subfolder, so scripts and pictures written to dir_ sit beside the root rather
        // than inside it.
        dir_ = win32::testing::FreshTestFolder("arvn-runner");
        root_ = dir_ / "root";
        // An ASSERT in SetUp stops the test if CreateRoot returns an error text.
        ASSERT_EQ(CreateRoot(root_, {}), "");
        Install(win32::TestProgramImage(), "C:\\WINDOWS\\TESTPROG.EXE");
    }
    void TearDown() override
    {
        testing::ForgetRootAndPrograms(dir_);
    }
    void Install(const win32::ModuleImage& image, const char* windowsPath)
    {
        // The global root points at root_ only while the image file is written and is then
        // cleared, so the runs under test must choose their root from their own arguments.
        win32::SetWindowsRoot(root_);
        win32::RegisterModuleImage(image, win32::ImageReach::FromFile);
        ASSERT_TRUE(win32::InstallImageFile(image, windowsPath));
        win32::SetWindowsRoot({});
    }
    std::string Script(const std::string& text)
    {
        // The counter makes each call write a new file: script1.txt, script2.txt and so on. Cases
        // in one array are built in order, so a test's first Script call always gets script1.txt.
        const fs::path file = dir_ / ("script" + std::to_string(++scripts_) + ".txt");
        // The temporary stream flushes and closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(file) << text;
        return file.string();
    }
    fs::path dir_, root_;
    int scripts_ = 0;
};

TEST_F(RunnerTest, RunReturnsTheProgramsExitCodeAndLogShowsStartAndEnd)
{
    // The quoted program text after "--" is one argument, and exit:3 becomes the command's own
    // exit code.
    const CommandRun run = Winroot("run " + root_.string() + " -- \"TESTPROG note:hello exit:3\"");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    // Each record line gives the virtual time, the process number (#0 is the run itself, #1 its
    // first program) and the event.
    const CommandRun log = Winroot("log " + root_.string());
    EXPECT_EQ(log.exitCode, 0);
    EXPECT_EQ(log.output, "       0 ms  #0 run \"TESTPROG note:hello exit:3\" on virtual time\n"
                          "       0 ms  #1 start \"TESTPROG note:hello exit:3\" image C:\\WINDOWS\\TESTPROG.EXE "
                          "parent #0 show 1 inherit 0 startup 0x00000000\n"
                          "       0 ms  #1 started note:hello exit:3\n"
                          "       0 ms  #1 hello\n"
                          "       0 ms  #1 end exit 3\n");
}

TEST_F(RunnerTest, ExitCodesNameWhatWentWrong)
{
    const std::string root = root_.string();
    // The first Script call below writes dir_/script1.txt as a regular file, so the later --snap
    // path below it cannot be made into a folder. In these cases, 64 means bad arguments, 65 a
    // missing root, 66 a program that cannot be found or loaded, and 67 a failed script step.
    struct Case {
        std::string arguments;
        int exitCode;
        const char* says;
    } const cases[] = {
        {"run --help", 0, "67"},
        {"run", 64, "DIR"},
        {"run " + root + " --time fast -- TESTPROG", 64, "fast"},
        {"run " + root + " --script " + (dir_ / "none.txt").string() + " -- TESTPROG", 64, "cannot read"},
        {"run " + root + " --script " + Script("hop 3\n") + " -- TESTPROG", 67, "line 1: unknown step \"hop\""},
        {"run " + root + " --script " + Script("advance soon\n") + " -- TESTPROG", 67, "advance needs"},
        {"run " + root + " --script " + Script("advance 5\nclick\n") + " -- TESTPROG", 67,
         "line 2: click needs X Y or CLASS [TITLE]"},
        {"run " + root + " --script " + Script("key ctrl+nothing\n") + " -- TESTPROG", 67, "unknown key"},
        {"run " + root + " --script " + Script("key meta+a\n") + " -- TESTPROG", 67, "unknown modifier \"meta\""},
        {"run " + root + " --for 100 --script " + Script("wait-window Never\n") + " -- \"TESTPROG wait\"", 67,
         "line 1: no window \"Never\" came"},
        {"run " + root + " --script " + Script("click NoSuch \"a title\"\n") + " -- TESTPROG", 67,
         "no window \"NoSuch\" \"a title\" shows"},
        {"run " + root + " --script " + Script("activate nosuch.exe\n") + " -- TESTPROG", 67,
         "no program \"nosuch.exe\""},
        {"run " + (dir_ / "missing").string() + " -- TESTPROG", 65, "not a Windows root"},
        {"log " + (dir_ / "missing").string(), 65, "not a Windows root"},
        {"run " + root + " -- NOSUCH.EXE /x", 66, "NOSUCH.EXE: the file was not found"},
        {"run " + root + " -- C:\\\\WINDOWS\\\\WIN.INI", 66, "WIN.INI: the file is not an image"},
        {"run " + root + " --script " + Script("# comment\n\nstart NOSUCH\n") + " -- TESTPROG", 67,
         "script line 3: cannot start \"NOSUCH\": NOSUCH.EXE"},
        {"run " + root + " --for 100 --script " + Script("wait-exit\n") + " -- \"TESTPROG wait\"", 67,
         "script line 1: programs were still running"},
        {"run " + root + " --script " + Script("snap first\n") + " -- TESTPROG", 64, "give --snap DIR"},
        {"run " + root + " --snap " + (dir_ / "script1.txt" / "out").string() + " -- TESTPROG", 64,
         "script1.txt/out: cannot write pictures there"},
        {"run " + root + " --snap " + (dir_ / "pics").string() + " --script " + Script("snap ../up\n") + " -- TESTPROG",
         67, "snap needs NAME"},
        {"run " + root + " --snap " + (dir_ / "pics").string() + " --script " + Script("snap-screen\n") +
             " -- TESTPROG",
         67, "snap-screen needs NAME"},
        {"run " + root + " --snap " + (dir_ / "pics").string() + " --script " + Script("snap one NoSuch\n") +
             " -- TESTPROG",
         67, "no window \"NoSuch\" to take a picture of"},
    };
    // Each case starts its own run on the shared root, so the record grows across cases.
    for (const Case& c : cases) {
        const CommandRun run = Winroot(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.arguments << "\n" << run.output;
    }
}

TEST_F(RunnerTest, ScriptDrivesTheControlsDialogByControlId)
{
    Install(win32::ControlsProgramImage(), "C:\\TEST\\CONTROLS.EXE");
    const std::string opening = "wait-window #32770 Controls\ntype 100 42\ncheck 101\n";
    struct Case {
        std::string script;
        int exitCode;
        std::string says;
    } const cases[] = {
        {opening + "answer \"The value for Count\\nmust be in the range\\n0 to 10\" OK\nclick 110\n"
                   "select 104 \"75 Hz\"\nfocus 106\nkey End\nclick 2\n",
         2, ""},
        {opening + "click 110\nclick 2\n", 2,
         "winroot: a message box nobody answered took OK: \"The value for Count\nmust be in the range\n0 to 10\" "
         "(Error)\n"},
        {opening + "answer \"The value for Count\\nmust be in the range\\n0 to 10\" OK\nclick Check\n"
                   "scroll 105 page 2\nscroll 105 line -1\nslide 106 4\nscroll 107 line 2\nclick Close\n",
         2, ""},
        {opening + "scroll 107 page 1\n", kExitScriptStep, "winroot: script line 4: control 107 cannot scroll by page 1\n"},
        {opening + "scroll 105 sideways 1\n", kExitScriptStep,
         "winroot: script line 4: scroll needs ID line|page|thumb N, not \"105 sideways 1\"\n"},
        {opening + "click Nope\n", kExitScriptStep,
         "winroot: script line 4: no control captioned \"Nope\" and no window \"Nope\" shows on the screen\n"},
        {opening + "check 999\n", kExitScriptStep, "winroot: script line 4: the active window has no control 999\n"},
        {opening + "select 104 \"85 Hz\"\n", kExitScriptStep,
         "winroot: script line 4: the active window has no control 104 with an item \"85 Hz\"\n"},
    };
    for (const Case& c : cases) {
        const fs::path script = Script(c.script);
        std::ostringstream out, err;
        // Called directly, so stdout and stderr are separate streams. A message box left
        // unanswered does not fail the run: the second case still exits 2, with only a note on
        // err.
        EXPECT_EQ(RunInRoot({root_, false, script, std::nullopt, "C:\\TEST\\CONTROLS.EXE"}, out, err), c.exitCode)
            << c.script;
        EXPECT_EQ(err.str(), c.says) << c.script;
    }
    std::ostringstream log;
    // PrintRecord writes the whole record of every case above, so each expected line below may
    // come from any case.
    EXPECT_EQ(PrintRecord(root_, log), "");
    // Lines are searched as substrings, in no required order.
    for (const char* line : {"command 100 768", "command 101 0", "command 110 0", "command 104 1", "hscroll 7 0",
                             "hscroll 8 0", "command 2 0", "vscroll 3 0", "vscroll 0 0", "hscroll 5 4", "hscroll 4 4",
                             "vscroll 4 2"})
        EXPECT_NE(log.str().find(line), std::string::npos) << line << "\n" << log.str();
}

TEST_F(RunnerTest, ScriptAnswersTheTrayMenusAndFileDialogs)
{
    // Menus are chosen by caption, by quoted caption or by command number (40006). The second case
    // shows that an invalid file name raises a box that takes OK unanswered, yet the run still
    // ends with 0.
    Install(win32::TrayProgramImage(), "C:\\TEST\\TRAYPROG.EXE");
    struct Case {
        std::string script;
        int exitCode;
        std::string says;
    } const cases[] = {
        {"tray double\ntray right\nmenu Save...\n"
         "answer \"C:\\WINDOWS\\PAL.INI\\nThis file does not exist.\\nCreate the file?\" Yes\n"
         "save-file PAL\ntray left 103\nmenu \"60 Hz\"\ntray right\nmenu 40006\n",
         0, ""},
        {"tray right\nmenu Load...\nopen-file D:\\X.INI\nopen-file cancel\ntray right\nmenu dismiss\ntray right\n"
         "menu Exit\n",
         0, "winroot: a message box nobody answered took OK: \"D:\\X.INI\nThis filename is not valid.\" (Open)\n"},
        {"tray right\nmenu Nothing\n", kExitScriptStep, "winroot: script line 2: the menu shown has no item \"Nothing\"\n"},
        {"open-file X.INI\n", kExitScriptStep, "winroot: script line 1: no Open file dialog shows\n"},
        {"menu 1\n", kExitScriptStep, "winroot: script line 1: no menu shows\n"},
        {"tray left 99\n", kExitScriptStep, "winroot: script line 1: no tray icon 99\n"},
        {"tray sideways\n", kExitScriptStep, "winroot: script line 1: tray needs left|right|double [ID], not \"sideways\"\n"},
        {"help 5\n", kExitScriptStep, "winroot: script line 1: the active window has no control 5\n"},
    };
    for (const Case& c : cases) {
        const fs::path script = Script(c.script);
        std::ostringstream out, err;
        // Unlike the controls test, this one sets the fourth option to 10000 rather than leaving
        // it unset.
        EXPECT_EQ(RunInRoot({root_, false, script, 10000, "C:\\TEST\\TRAYPROG.EXE"}, out, err), c.exitCode)
            << c.script;
        EXPECT_EQ(err.str(), c.says) << c.script;
    }
    std::ostringstream log;
    EXPECT_EQ(PrintRecord(root_, log), "");
    // Both successful cases' lines are checked together in the shared record, including "no file
    // (0)" from the cancelled open dialog.
    for (const char* line : {"callback WM_LBUTTONDBLCLK", "command 40002", "command 40010", "saved C:\\WINDOWS\\PAL.INI",
                             "command 1225", "command 40006", "command 40011", "no file (0)"})
        EXPECT_NE(log.str().find(line), std::string::npos) << line << "\n" << log.str();
}

TEST_F(RunnerTest, LinkedLibraryRefusingEndsTheRunWithItsName)
{
    // The library goes under C:\WINDOWS\SYSTEM and the program under C:\WINDOWS, and the program
    // is then started by its bare name.
    Install(kRefusing, "C:\\WINDOWS\\SYSTEM\\REFUSER.DLL");
    Install(kLinked, "C:\\WINDOWS\\LINKER.EXE");
    std::ostringstream err;
    // The start fails at the library's attach, so the run ends with kExitNotStarted and the
    // message names REFUSER.DLL rather than the program.
    EXPECT_EQ(RunInRoot({root_, false, std::nullopt, std::nullopt, "LINKER"}, err), kExitNotStarted);
    EXPECT_EQ(err.str(), "winroot: cannot start \"LINKER\": REFUSER.DLL: a linked library refused to attach\n");
    std::ostringstream log;
    EXPECT_EQ(PrintRecord(root_, log), "");
    // The refused start is still recorded, under "#-" because no process number was ever given,
    // together with the parent and error 1114.
    EXPECT_NE(log.str().find("#- not started \"LINKER\" parent #0: REFUSER.DLL: a linked library refused to attach "
                             "(error 1114)"),
              std::string::npos)
        << log.str();
}

TEST_F(RunnerTest, ScriptStartsAdvancesAndWaits)
{
    // Traced in virtual time: advance 50 puts the clock at 50 ms, the second program sleeps 20 and
    // ends at 70. The first sleeps 100 and ends at 100 with exit 5, which wait-exit lets become
    // the run's exit code.
    const std::string script = Script("advance 50\nstart TESTPROG note:second sleep:20\nwait-exit\n");
    const CommandRun run = Winroot("run " + root_.string() + " --script " + script + " -- \"TESTPROG sleep:100 exit:5\"");
    EXPECT_EQ(run.exitCode, 5) << run.output;
    const std::string log = Winroot("log " + root_.string()).output;
    EXPECT_NE(log.find("      50 ms  #2 start \"TESTPROG note:second sleep:20\""), std::string::npos) << log;
    EXPECT_NE(log.find("      70 ms  #2 end exit 0"), std::string::npos) << log;
    EXPECT_NE(log.find("     100 ms  #1 end exit 5"), std::string::npos) << log;
}

TEST_F(RunnerTest, TwoRunsOfOneScriptGiveIdenticalRecords)
{
    const fs::path other = dir_ / "other";
    ASSERT_EQ(CreateRoot(other, {}), "");
    // The second root gets the test program the same way Install does for root_.
    win32::SetWindowsRoot(other);
    ASSERT_TRUE(win32::InstallImageFile(win32::TestProgramImage(), "C:\\WINDOWS\\TESTPROG.EXE"));
    win32::SetWindowsRoot({});
    const std::string script =
        Script("start TESTPROG poll:go note:seen\nadvance 5\nstart TESTPROG ticks:30 atom:go\nwait-exit\n");
    // The first program spins, so wait-exit is still waiting when --for 400 ends the run, and both
    // runs exit 67.
    for (const fs::path& root : {root_, other})
        EXPECT_EQ(Winroot("run " + root.string() + " --for 400 --script " + script + " -- \"TESTPROG sleep:3 spin\"")
                      .exitCode,
                  67);
    const std::string first = Winroot("log " + root_.string()).output;
    // The two records must match byte for byte even though the roots differ, so nothing in the log
    // may depend on the host path or on real time.
    EXPECT_EQ(first, Winroot("log " + other.string()).output);
    EXPECT_NE(first.find("seen"), std::string::npos);
}

TEST_F(RunnerTest, ProgramThatNeverEndsStopsAtFor)
{
    // --for 1000 stops the spinning program at 1000 ms virtual time; a stopped program still
    // leaves the run with exit 0.
    const CommandRun run = Winroot("run " + root_.string() + " --for 1000 -- \"TESTPROG spin\"");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string log = Winroot("log " + root_.string()).output;
    EXPECT_NE(log.find("    1000 ms  #1 end stopped"), std::string::npos) << log;
}

TEST_F(RunnerTest, ListWindowsPrintsTheDesktopOfTheOutsideTool)
{
    win32::SetWindowsRoot(root_);
    // InstallOutsidePrograms writes into whichever root is current, hence the set and clear around
    // it.
    ASSERT_TRUE(win32::InstallOutsidePrograms("C:\\QL"));
    win32::SetWindowsRoot({});
    const std::string script = Script("start \"C:\\QL\\qldesktp.exe\"\nwait-window QLT:QLDESKTP.BTN\nlist-windows\n");
    const CommandRun run = Winroot("run " + root_.string() + " --script " + script + " -- \"C:\\QL\\qldpms.exe\"");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // One line per window: handle, class, title, rectangle, visibility, process number and image.
    // The exact handles and their order are fixed here, so creating any window earlier in a run
    // would change them.
    EXPECT_EQ(run.output, "0x008C \"QLT:QLDESKTP.BTN\" \"\" (600,0)-(640,20) visible #2 C:\\QL\\qldesktp.exe\n"
                          "0x0088 \"QLT:QLDESKTP.MAIN\" \"QLDESKTP\" (0,0)-(0,0) hidden #2 C:\\QL\\qldesktp.exe\n"
                          "0x0084 \"QLT:DPMS\" \"DPMS\" (0,0)-(0,0) hidden #1 C:\\QL\\qldpms.exe\n");
}

TEST_F(RunnerTest, ScriptedInputGivesTheSameMessageTraceTwice)
{
    // Window B is placed at x 200, clear of A at 0..100, so "click 50 50" lands on A while
    // "double-click B" finds B by name.
    const std::string script = Script("start TESTPROG window:B@200,0,100,100 messages\n"
                                      "wait-window B\n"
                                      "move 50 50\n"
                                      "click 50 50\n"
                                      "double-click B\n"
                                      "key ctrl+a\n"
                                      "key alt+tab\n"
                                      "key Enter\n"
                                      "activate #2\n"
                                      "start TESTPROG foreground:A\n"
                                      "advance 10\n");
    std::vector<std::string> traces[2];
    // Two identical runs on one root; each must give the same message trace and the same sequence
    // of activation kinds.
    for (std::vector<std::string>& trace : traces) {
        std::ostringstream out, err;
        RunOptions options{root_, false, script, 1000, "TESTPROG window:A@0,0,100,100 messages"};
        EXPECT_EQ(RunInRoot(options, out, err), 0) << err.str();
        trace = win32::MessageTrace();
        std::vector<std::string> kinds;
        for (const win32::Activation& a : win32::Activations())
            kinds.push_back(win32::ActivationKindName(a.kind));
        // Seven activations in order: two program starts, two clicks, alt-tab, the click of
        // "activate #2", and the final program start.
        const std::vector<std::string> expected = {"program", "program", "click", "click", "alt-tab", "click", "program"};
        EXPECT_EQ(kinds, expected);
        // Forgets the first run's programs so the second run starts from the same program state.
        win32::detail::ResetPrograms();
    }
    EXPECT_EQ(traces[0], traces[1]);
    const std::string all = [&] {
        std::string joined;
        for (const std::string& line : traces[0])
            joined += line + "\n";
        return joined;
    }();
    // Ctrl+A arrives as WM_CHAR with character 1, and Enter as a WM_KEYDOWN of 0x0D.
    for (const char* seen : {"WM_LBUTTONDOWN", "WM_LBUTTONDBLCLK", "WM_CHAR 0x00000001", "WM_KEYDOWN 0x0000000D"})
        EXPECT_NE(all.find(seen), std::string::npos) << seen << "\n" << all;
}

// The pictures a person opens: each snap step's, and every top-level window's at the end.
TEST_F(RunnerTest, SnapLeavesPicturesOfWindowsAndOfTheScreen)
{
    const fs::path out = dir_ / "pictures";
    const std::string script = Script("wait-window A\nsnap first A\nsnap active\nsnap-screen whole\n");
    // Window A is at (10,20) with size 40x30, so each window picture is 40x30 and the screen point
    // (45,45) lies inside it: x 10..50, y 20..50.
    const CommandRun run = Winroot("run " + root_.string() + " --for 500 --snap " + out.string() + " --script " +
                                   script + " -- \"TESTPROG window:A@10,20,40,30 messages\"");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* name : {"first.png", "active.png"}) {
        const auto first = picture::ReadPng((out / name).string());
        ASSERT_TRUE(first) << name;
        EXPECT_EQ(first->width, 40u);
        EXPECT_EQ(first->height, 30u);
        // The point (5,5) lies inside the 40x30 picture and must show the window's white
        // background.
        EXPECT_EQ(first->At(5, 5)[0], 255) << "a window's own background, white";
    }
    const auto whole = picture::ReadPng((out / "whole.png").string());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 640u);
    // (300,300) is outside window A, so it must show the desktop's colour.
    EXPECT_EQ(std::vector<int>(whole->At(300, 300), whole->At(300, 300) + 3), (std::vector<int>{0, 128, 128}))
        << "the desktop";
    EXPECT_EQ(whole->At(45, 45)[0], 255) << "the window";
    int windows = 0;
    for (const auto& entry : fs::directory_iterator(out))
        windows += entry.path().filename().string().rfind("window-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(windows, 1) << "one top-level window when the run ended";
}

TEST_F(RunnerTest, ImagesAreWrittenForTheBuild)
{
    const CommandRun run = Winroot("images " + (dir_ / "images").string());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::ifstream in(dir_ / "images" / "TESTPROG.EXE");
    std::string first;
    std::getline(in, first);
    // getline stops only at '\n', so the '\r' of a CRLF line end stays in the string read.
    EXPECT_EQ(first, "ARVN-IMAGE 1\r");
}

TEST_F(RunnerTest, ScriptSelectsTabsAppliesAndClosesDisplayProperties)
{
    const std::string opening = "wait-window #32770 \"Display Properties\"\n";
    struct Case {
        std::string commandLine;
        std::string script;
        int exitCode;
        std::string says;
    } const cases[] = {
        {"CONTROL.EXE DESK.CPL", opening + "tab \"Settings\"\nsnap settings\ntab 0\nclose ok\n", 0, ""},
        {"CONTROL.EXE desk.cpl,,3", opening + "advance 100\nsnap opened-at-3\nclose cancel\n", 0, ""},
        {"CONTROL.EXE DESK.CPL", opening + "tab Wallpaper\n", kExitScriptStep,
         "winroot: script line 2: the active window is no property sheet with a tab \"Wallpaper\"\n"},
        {"CONTROL.EXE DESK.CPL", opening + "apply\n", kExitScriptStep,
         "winroot: script line 2: the active window is no property sheet with Apply enabled\n"},
        {"CONTROL.EXE DESK.CPL", opening + "close maybe\n", kExitScriptStep,
         "winroot: script line 2: close needs ok or cancel, not \"maybe\"\n"},
        {"CONTROL.EXE DESK.CPL", opening + "apply now\n", kExitScriptStep,
         "winroot: script line 2: apply takes nothing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::ostringstream out, err;
        RunOptions options{root_, false, fs::path(Script(c.script)), std::nullopt, c.commandLine};
        // snapDir is set after the aggregate is built, because the braced list gives only the
        // first five members.
        options.snapDir = dir_ / "pics";
        EXPECT_EQ(RunInRoot(options, out, err), c.exitCode);
        EXPECT_EQ(err.str(), c.says);
    }
    // Both successful cases write into the shared dir_/pics, so both pictures must be there at the
    // end.
    for (const char* picture : {"settings.png", "opened-at-3.png"})
        EXPECT_TRUE(fs::exists(dir_ / "pics" / picture)) << picture;
}

TEST_F(RunnerTest, ScriptAppliesAHandlersPageAndAnswersTheRestartQuestion)
{
    Install(win32::testing::ExtensionImage(), "C:\\TEST\\PSEXT.DLL");
    // Writes two default values: one names the extension's CLSID under the display handlers key,
    // the other points that CLSID's InProcServer32 at PSEXT.DLL. It then saves the registry into
    // the root and returns its error text, which is empty on success.
    ASSERT_EQ(WorkInExistingRoot(root_,
                                 [] {
                                     const std::string clsid = win32::testing::kExtensionClsid;
                                     for (const auto& [root, path, value] :
                                          {std::tuple{win32::HKEY_LOCAL_MACHINE,
                                                      std::string(win32::kDisplayHandlersKey) + "\\Test", clsid},
                                           std::tuple{win32::HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InProcServer32",
                                                      std::string("C:\\TEST\\PSEXT.DLL")}}) {
                                         win32::HKEY key{};
                                         win32::RegCreateKey(root, path.c_str(), &key);
                                         win32::RegSetValueEx(key, "", 0, win32::REG_SZ,
                                                              reinterpret_cast<const win32::BYTE*>(value.c_str()),
                                                              win32::DWORD(value.size() + 1));
                                         win32::RegCloseKey(key);
                                     }
                                     return win32::RegistrySaveToRoot().error;
                                 }),
              "");
    // A box's line feeds are written "\n" in the script.
    std::string question = win32::kRestartQuestion;
    // Each real line feed becomes the two characters backslash and n, and the search resumes after
    // them: "a\nb" becomes "a\\nb".
    for (size_t at = 0; (at = question.find('\n', at)) != std::string::npos; at += 2)
        question.replace(at, 1, "\\n");
    // Selects the extension's Alpha tab, clicks its controls 300 and 301 around an Apply, answers
    // the restart question with Yes and closes with OK.
    const std::string script = Script("wait-window #32770 \"Display Properties\"\ntab Alpha\nclick 300\napply\n"
                                      "click 301\nanswer \"" + question + "\" Yes\nclose ok\n");
    std::ostringstream out, err;
    EXPECT_EQ(RunInRoot({root_, false, fs::path(script), std::nullopt, "CONTROL.EXE DESK.CPL"}, out, err), 0);
    EXPECT_EQ(err.str(), "");
    std::ostringstream log;
    EXPECT_EQ(PrintRecord(root_, log), "");
    EXPECT_NE(log.str().find(win32::kQlbrg16RestartNote), std::string::npos) << log.str();
    const std::vector<std::string>& seen = win32::testing::ExtensionEvents();
    // The page must see apply twice: once from the Apply step and once from closing with OK.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Alpha apply"), 2) << "Apply, then OK";
    // The events persist between tests, and ForgetRootAndPrograms does not clear them.
    win32::testing::ExtensionEvents().clear();
}

} // namespace
} // namespace sim
