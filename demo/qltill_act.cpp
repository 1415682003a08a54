/*
 * Drives the QLTILL tray tool in a root and checks that it switched the display to 800x600. The
 * current screen mode is read first so the menu entry can be named at the same colour depth. The
 * script pictures both tray menus, picks that entry, then exits the tool through its context menu.
 * The mode is read again after a successful run and compared.
 */
#include "demo/qltill_act.h"

#include <cstdio>
#include <string>

#include "demo/script_run.h"
#include "platform/win32/display.h"
#include "sim/rootimage.h"
#include "sim/runner.h"
#include "tools/tray/qltill_modes.h"

namespace {

// Reads the screen mode from inside the root; returns the root's error text, which is empty when
// the mode was read.
std::string ScreenModeOf(const std::filesystem::path& root, win32::ScreenMode* mode)
{
    return sim::WorkInExistingRoot(root, [&] {
        *mode = win32::CurrentScreenMode();
        return std::string();
    });
}

} // namespace

bool SwitchModeWithTillard(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    win32::ScreenMode before{};
    std::string why = ScreenModeOf(root, &before);
    // TillModeText writes the English label of the 800x600 entry at the starting depth, the exact
    // text the script's menu command must quote.
    char target[TILL_MODE_TEXT] = "";
    TillModeText(800, 600, int(before.bitsPerPixel), TILL_ENGLISH, target);
    // Each menu shows once its click's timer has run out.
    const std::string script = "tray left\nadvance 600\nsnap-tray tillard-modes\nmenu dismiss\n"
                               "tray right\nadvance 200\nsnap-tray tillard-context\nmenu dismiss\n"
                               "tray left\nadvance 600\nmenu \"" +
                               std::string(target) +
                               "\"\nadvance 1000\n"
                               "tray right\nadvance 200\nmenu \"&Exit Tillard\"\n";
    // When the first read failed, the tool is not run and the result carries kExitRoot with the
    // read's reason.
    const ScriptRun run = why.empty() ? RunScriptInRoot(root, "C:\\QL\\QLTILL.EXE", script, folder, 20000)
                                      : ScriptRun{sim::kExitRoot, "", why};
    win32::ScreenMode after{};
    if (run.code == 0)
        why = ScreenModeOf(root, &after);
    // Only width and height are compared, not depth; after stays zeroed when the run failed, and
    // that empty mode is what gets printed.
    if (run.code != 0 || !why.empty() || after.width != 800 || after.height != 600) {
        std::printf("%-20s tray tool: %s%s (display %s)\n", "the desktop", why.c_str(), run.err.c_str(),
                    win32::DescribeScreenMode(after).c_str());
        return false;
    }
    std::printf("%-20s QLTILL's menus: %s, %s; from %s it chose \"%s\": the display now %s\n", "the desktop",
                (folder / "tillard-modes.png").string().c_str(), (folder / "tillard-context.png").string().c_str(),
                win32::DescribeScreenMode(before).c_str(), target, win32::DescribeScreenMode(after).c_str());
    return true;
}
