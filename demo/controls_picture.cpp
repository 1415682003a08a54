/*
 * Produces two pictures of the controls test dialog: one from the given root and one from a
 * freshly made Japanese root beside it. For each root the program image is installed first. A
 * script then waits for the dialog, works several controls, snaps the window into the folder and
 * clicks Close. A run counts as good only if the program exits with the Close button's code. The
 * Japanese root is recreated before either picture is taken, and the first error stops the rest
 * and is printed.
 */
#include "demo/controls_picture.h"

#include <cstdio>
#include <string>

#include "demo/script_run.h"
#include "platform/win32/controls_program.h"
#include "platform/win32/image.h"
#include "platform/win32/module.h"
#include "sim/rootimage.h"
#include "sim/runner.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "C:\\TEST\\CONTROLS.EXE";
// A user checks the box, picks a rate, slides the trackbar, steps the up-down and scrolls the
// bar before the picture; Close (2) ends the program with exit code 2.
constexpr const char* kScript = "wait-window #32770\n"
                                "check 101\n"
                                "select 104 1\n"
                                "slide 106 6\n"
                                "scroll 107 line 3\n"
                                "scroll 105 page 2\n"
                                "snap %s\n"
                                "click 2\n";
constexpr int kClosed = 2;

// Empty when the dialog ran and its picture is in folder as NAME.png.
std::string Picture(const fs::path& root, const fs::path& folder, const std::string& name)
{
    // Registration and installation run inside the root's working context; a failed install
    // returns the message that stops the run.
    const std::string installed = sim::WorkInExistingRoot(root, [] {
        win32::RegisterModuleImage(win32::ControlsProgramImage(), win32::ImageReach::FromFile);
        return win32::InstallImageFile(win32::ControlsProgramImage(), kProgram) ? std::string()
                                                                                : std::string("cannot install ") + kProgram;
    });
    if (!installed.empty())
        return installed;
    char script[256];
    // The picture name fills the %s of the snap line.
    std::snprintf(script, sizeof script, kScript, name.c_str());
    const ScriptRun run = RunScriptInRoot(root, kProgram, script, folder);
    // Any exit code other than kClosed is reported together with the run's error text.
    return run.code == kClosed ? std::string() : "the dialog ended with " + std::to_string(run.code) + ": " + run.err;
}

} // namespace

bool SaveControlsPictures(const fs::path& root, const fs::path& folder)
{
    std::error_code ec;
    // ec takes the error codes, so neither filesystem call throws.
    fs::create_directories(folder, ec);
    // The Japanese twin sits in root's parent directory and is removed first, so CreateRoot starts
    // from nothing.
    const fs::path japanese = root.parent_path() / "winroot-ja";
    fs::remove_all(japanese, ec); // the previous demo run's
    sim::NewRootOptions options;
    options.language = win32::Language::Japanese;
    std::string error = sim::CreateRoot(japanese, options);
    // Each step runs only when every earlier one succeeded.
    if (error.empty())
        error = Picture(root, folder, "controls-english");
    if (error.empty())
        error = Picture(japanese, folder, "controls-japanese");
    if (!error.empty()) {
        std::printf("%-20s controls: %s\n", "the desktop", error.c_str());
        return false;
    }
    std::printf("%-20s the test dialog of every control: %s, %s\n", "the desktop",
                (folder / "controls-english.png").string().c_str(), (folder / "controls-japanese.png").string().c_str());
    return true;
}
