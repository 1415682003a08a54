/*
 * Recreates an empty root, writes the setup disk into its DISK folder and runs SETUP.EXE from
 * there. The script answers four dialogs by number, typing a destination into one and cancelling
 * the last, and the pictures go into folder.
 */
#include "demo/setup_act.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "demo/script_run.h"
#include "setup/setup_disk.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

bool PictureSetupDialogs(const std::filesystem::path& root, const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::remove_all(root, ec); // the previous demo run's root
    // Each step runs only while error is empty.
    std::string error = sim::CreateRoot(root, {});
    if (error.empty()) {
        sim::RegisterRunnerImages();
        error = WriteDisk(root / "DISK");
    }
    // A failure before the run becomes a result with kExitRoot and the error as err, so the single
    // exit-code check below covers both.
    const ScriptRun run = error.empty() ? RunScriptInRoot(root, "C:\\DISK\\SETUP.EXE",
                                                          "dialog 100 continue\n"
                                                          "dialog 300 type \"C:\\QUILLON\" continue\n"
                                                          "dialog 700 continue\n"
                                                          "dialog 1000 cancel\n",
                                                          folder)
                                        : ScriptRun{sim::kExitRoot, {}, error};
    if (run.code != 0) {
        std::printf("%-20s setup: %s\n", "the desktop", run.err.c_str());
        return false;
    }
    std::printf("%-20s setup's welcome and destination dialogs: %s, %s\n", "the desktop",
                (folder / "dialog-100-line1.png").string().c_str(), (folder / "dialog-300-line2.png").string().c_str());
    return true;
}
