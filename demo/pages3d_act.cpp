/*
 * Builds a fresh root for one scene and pictures a Display Properties page in it. The old root is
 * removed, a new one is made for the given board, the product is installed and the display is
 * started inside the root. Each step runs only while the error string is still empty, so the first
 * failure is the one printed. Only then is the control panel run under a script that snaps the
 * page and its dialog into folder.
 */
#include "demo/pages3d_act.h"

#include <cstdio>

#include "demo/script_run.h"
#include "platform/win32/display.h"
#include "sim/installed.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

bool SaveJxtControlPictures(const std::filesystem::path& rootDir, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    // The error_code keeps remove_all from throwing when rootDir does not exist yet.
    std::error_code ec;
    fs::remove_all(rootDir, ec); // the previous demo run's root
    sim::NewRootOptions options;
    options.board = "ruzizmx"; // the page is offered on RUZIZ boards only
    std::string error = sim::CreateRoot(rootDir, options);
    if (error.empty())
        error = sim::InstallProductInRoot(rootDir);
    if (error.empty()) // Windows starts with the product's driver
        error = sim::WorkInExistingRoot(rootDir, [] {
            win32::StartWindowsDisplay();
            return std::string();
        });
    if (!error.empty()) {
        std::printf("%-20s JXT Control: %s\n", "the desktop", error.c_str());
        return false;
    }
    // The 5000 passed as forMs bounds the run; the script waits for the sheet, switches tab, takes
    // two snaps and leaves with cancel.
    const ScriptRun run = RunScriptInRoot(rootDir, "CONTROL.EXE DESK.CPL",
                                          "wait-window #32770 \"Display Properties\"\ntab \"JXT Control\"\n"
                                          "snap jxt-control\nclick 1036\nsnap boot-options\nclick 1038\nclose cancel\n",
                                          folder, 5000);
    // Any text in err also counts as failure, because err carries boxes nobody answered even when
    // the exit code is 0.
    if (run.code != 0 || !run.err.empty()) {
        std::printf("%-20s JXT Control did not run: %s\n", "the desktop", run.err.c_str());
        return false;
    }
    std::printf("%-20s the JXT Control page of a RUZIZ MX: %s, its Boot Options: %s\n", "the desktop",
                (folder / "jxt-control.png").string().c_str(), (folder / "boot-options.png").string().c_str());
    return true;
}
