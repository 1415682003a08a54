/*
 * Installs the test tray program as C:\QL\TRAYPROG.EXE under the given Windows root, then runs a
 * script against it. The script opens the left-click menu, pictures the tray corner as
 * tray-menu.png and leaves through the right-click menu's Exit. It prints one line either way.
 */
#include "demo/tray_act.h"

#include <cstdio>

#include "demo/script_run.h"
#include "platform/win32/image.h"
#include "platform/win32/tray_program.h"
#include "platform/win32/winroot.h"
#include "sim/runner.h"

bool SaveTrayMenuPicture(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    win32::SetWindowsRoot(root);
    const bool installed = win32::InstallImageFile(win32::TrayProgramImage(), "C:\\QL\\TRAYPROG.EXE");
    // The root is cleared as soon as the image is installed, because the script run takes the root
    // as its own argument.
    win32::SetWindowsRoot({});
    // The left click's menu shows once the double-click time is over.
    const ScriptRun run =
        installed ? RunScriptInRoot(root, "C:\\QL\\TRAYPROG.EXE",
                                    "tray left\nadvance 600\nsnap-tray tray-menu\nmenu dismiss\ntray right\nmenu Exit\n",
                                    folder, 5000)
                  : ScriptRun{sim::kExitRoot, "", "the tray program cannot be installed"};
    if (run.code != 0) {
        std::printf("%-20s tray: the tray program did not run: %s\n", "the desktop", run.err.c_str());
        return false;
    }
    std::printf("%-20s a tray icon and its mode menu: %s\n", "the desktop", (folder / "tray-menu.png").string().c_str());
    return true;
}
