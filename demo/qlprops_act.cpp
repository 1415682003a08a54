/*
 * Runs the QLTABGO launcher in the root under a script that waits for Display Properties, lets
 * 1000 ms pass, snaps that sheet into folder and closes it with OK.
 */
#include "demo/qlprops_act.h"

#include <cstdio>

#include "demo/script_run.h"

bool SaveQuillonPicture(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    // The launcher ends once the page is chosen; the sheet is pictured with it selected.
    const ScriptRun run = RunScriptInRoot(root, "C:\\QL\\QLTABGO.EXE",
                                          "wait-window #32770 \"Display Properties\"\nadvance 1000\n"
                                          "snap quillon #32770 \"Display Properties\"\nclose ok\n",
                                          folder, 5000);
    // Only exit code 1 counts as success; any other code, 0 included, prints err.
    if (run.code != 1) {
        std::printf("%-20s QLTABGO did not run: %s\n", "the desktop", run.err.c_str());
        return false;
    }
    std::printf("%-20s QLTABGO opened Display Properties at the product's page: %s\n", "the desktop",
                (folder / "quillon.png").string().c_str());
    return true;
}
