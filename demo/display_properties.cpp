/*
 * Deletes and remakes the simulated root in rootDir, then opens Display Properties there under a
 * script. The script pictures the sheet as it opens and again at its Settings tab. It then prints
 * one line with both picture paths.
 */
#include "demo/display_properties.h"

#include <cstdio>

#include "demo/script_run.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

bool SaveDisplayPropertiesPictures(const std::filesystem::path& rootDir, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A missing folder is not an error here: ec takes the failure, and the root is made afresh
    // either way.
    fs::remove_all(rootDir, ec); // the previous demo run's root
    if (const std::string error = sim::CreateRoot(rootDir, {}); !error.empty()) {
        std::printf("%-20s Display Properties: %s\n", "the desktop", error.c_str());
        return false;
    }
    // The script waits for the dialog, advances 100, snaps, switches to the Settings tab, snaps
    // again and closes with OK. The snap names become the two file names printed below.
    const ScriptRun run = RunScriptInRoot(rootDir, "CONTROL.EXE DESK.CPL",
                                          "wait-window #32770 \"Display Properties\"\nadvance 100\nsnap display-properties\n"
                                          "tab Settings\nsnap display-properties-settings\nclose ok\n",
                                          folder, 5000);
    if (run.code != 0) {
        std::printf("%-20s Display Properties did not run: %s\n", "the desktop", run.err.c_str());
        return false;
    }
    std::printf("%-20s Display Properties on a root without the product: %s, at Settings: %s\n", "the desktop",
                (folder / "display-properties.png").string().c_str(),
                (folder / "display-properties-settings.png").string().c_str());
    return true;
}
