// Display Properties driven by a script: the sheet's verbs and the control panel that a fresh
// root carries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/clock.h"
#include "platform/win32/msgbox.h"
#include "platform/win32/process.h"
#include "platform/win32/registry.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/tests/test_folder.h"
#include "platform/win32/winroot.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh root in its own folder. Scripts are written there as numbered files.
class SheetRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = win32::testing::FreshTestFolder("arvn-sheet-run");
        root_ = dir_ / "root";
        ASSERT_EQ(CreateRoot(root_, {}), "");
    }
    // The clock is put back into virtual mode at 0, and the root mapping, registry, machine and
    // message boxes are cleared, so no state from a run reaches the next test.
    void TearDown() override
    {
        win32::detail::ResetPrograms();
        win32::TheClock().SetMode(win32::Clock::Mode::Virtual);
        win32::TheClock().Reset(0);
        win32::SetWindowsRoot({});
        win32::TheRegistry().Clear();
        win32::ResetSimulatedMachine();
        win32::ResetMessageBoxes();
        fs::remove_all(dir_);
    }
    // Each call writes the next file, script1.txt, script2.txt and so on, so the cases of one test
    // never overwrite one another's scripts.
    fs::path Script(const std::string& text)
    {
        const fs::path file = dir_ / ("script" + std::to_string(++scripts_) + ".txt");
        std::ofstream(file) << text;
        return file;
    }
    fs::path dir_, root_;
    int scripts_ = 0;
};

TEST_F(SheetRunTest, ScriptSelectsTabsAppliesAndClosesDisplayProperties)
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
        // The options are built in the field order of RunOptions. snapDir is shared by all cases,
        // so every picture ends up in one folder.
        RunOptions options{root_, false, Script(c.script), std::nullopt, c.commandLine};
        options.snapDir = dir_ / "pics";
        EXPECT_EQ(RunInRoot(options, out, err), c.exitCode);
        EXPECT_EQ(err.str(), c.says);
    }
    // Only the first two cases take snaps. Checking after the loop shows that each snap step wrote
    // NAME.png.
    for (const char* picture : {"settings.png", "opened-at-3.png"})
        EXPECT_TRUE(fs::exists(dir_ / "pics" / picture)) << picture;
}

} // namespace
} // namespace sim
