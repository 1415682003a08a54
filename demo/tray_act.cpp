#include "demo/tray_act.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/win32/clock.h"
#include "platform/win32/image.h"
#include "platform/win32/tray_program.h"
#include "platform/win32/winroot.h"
#include "sim/runner.h"

bool SaveTrayMenuPicture(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    win32::SetWindowsRoot(root);
    const bool installed = win32::InstallImageFile(win32::TrayProgramImage(), "C:\\QL\\TRAYPROG.EXE");
    win32::SetWindowsRoot({});
    // The left click's menu shows once the double-click time is over.
    const fs::path script = root.parent_path() / "winroot-tray.txt";
    std::ofstream(script) << "tray left\nadvance 600\nsnap-tray tray-menu\nmenu dismiss\ntray right\nmenu Exit\n";
    sim::RunOptions options;
    options.root = root;
    options.script = script;
    options.forMs = 5000;
    options.commandLine = "C:\\QL\\TRAYPROG.EXE";
    options.snapDir = folder;
    std::ostringstream out, err;
    const win32::Clock::Mode mode = win32::TheClock().GetMode();
    const int code = installed ? sim::RunInRoot(options, out, err) : sim::kExitRoot;
    win32::TheClock().SetMode(mode);
    std::error_code ec;
    fs::remove(script, ec);
    if (code != 0) {
        std::printf("%-20s tray: the tray program did not run: %s\n", "the desktop", err.str().c_str());
        return false;
    }
    std::printf("%-20s a tray icon and its mode menu: %s\n", "the desktop", (folder / "tray-menu.png").string().c_str());
    return true;
}
