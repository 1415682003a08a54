#include "demo/display_properties.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/win32/clock.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

bool SaveDisplayPropertiesPictures(const std::filesystem::path& rootDir, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(rootDir, ec); // the previous demo run's root
    if (const std::string error = sim::CreateRoot(rootDir, {}); !error.empty()) {
        std::printf("%-20s Display Properties: %s\n", "the desktop", error.c_str());
        return false;
    }
    const fs::path script = rootDir.parent_path() / "winroot-display-properties.txt";
    std::ofstream(script) << "wait-window #32770 \"Display Properties\"\nadvance 100\nsnap display-properties\n"
                             "tab Settings\nsnap display-properties-settings\nclose ok\n";
    sim::RunOptions options;
    options.root = rootDir;
    options.script = script;
    options.forMs = 5000;
    options.commandLine = "CONTROL.EXE DESK.CPL";
    options.snapDir = folder;
    std::ostringstream out, err;
    const win32::Clock::Mode mode = win32::TheClock().GetMode();
    const int code = sim::RunInRoot(options, out, err);
    win32::TheClock().SetMode(mode);
    fs::remove(script, ec);
    if (code != 0) {
        std::printf("%-20s Display Properties did not run: %s\n", "the desktop", err.str().c_str());
        return false;
    }
    std::printf("%-20s Display Properties on a root without the product: %s, at Settings: %s\n", "the desktop",
                (folder / "display-properties.png").string().c_str(),
                (folder / "display-properties-settings.png").string().c_str());
    return true;
}
